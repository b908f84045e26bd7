// tarnik-cli: the developer's view of the core on real files. Not part of the shipped program.

#include "tools/cli.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

using namespace tarnik::cli;

// Every command; a new one is one line here and one table in its own cli_NAME.cpp.
static constexpr const Command* COMMANDS[] = {&PEAKS, &VIEW,     &HORIZON, &SKYLINE,
                                              &ALIGN, &ANNOTATE, &META,    &GPX};

// Names are padded to the longest name plus two spaces so the summaries line up; with a longest
// name of 8 characters, a 4-character name gets 6 spaces.
static std::string usage() {
    std::string text = "usage: tarnik-cli COMMAND [ARGS]\n"
                       "       tarnik-cli COMMAND --help\n"
                       "       tarnik-cli --help | --version\n\ncommands:\n";
    std::size_t width = 0;
    for (const Command* command : COMMANDS)
        width = std::max(width, command->name.size());
    for (const Command* command : COMMANDS)
        text += "  " + std::string(command->name) +
                std::string(width - command->name.size() + 2, ' ') + std::string(command->summary) +
                "\n";
    return text;
}

// The problem and the full usage go to stderr, and the exit code is EXIT_USAGE rather than 0 or a
// command's own code.
static int fail_with_usage(std::string_view problem) {
    std::cerr << "tarnik-cli: " << problem << "\n" << usage();
    return EXIT_USAGE;
}

// Linear search for an exact match; nullptr when no command has the name.
static const Command* find_command(std::string_view name) {
    for (const Command* command : COMMANDS)
        if (command->name == name) return command;
    return nullptr;
}

// Parse errors are reported through usage_error for this command, and a help request found by
// parse_args wins over running; otherwise the command's return value becomes the exit code.
static int run_command(const Command& command, const std::vector<std::string>& words) {
    auto parsed = parse_args(command, words);
    if (!parsed) return usage_error(command, parsed.error());
    if (parsed.value().help) {
        std::cout << command_help(command);
        return 0;
    }
    return command.run(parsed.value().args);
}

int main(int argc, char** argv) {
    // argv[0] is dropped so words[0] is the command or a global option.
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) return fail_with_usage("no command");
    const std::string& first = words[0];
    // Help with exactly one further word shows that command's help; more words or an unknown name
    // is a usage error.
    if (first == "-h" || first == "--help" || first == "help") {
        if (words.size() == 1) {
            std::cout << usage();
            return 0;
        }
        const Command* command = words.size() == 2 ? find_command(words[1]) : nullptr;
        if (!command) return fail_with_usage("help takes one command name");
        std::cout << command_help(*command);
        return 0;
    }
    if (first == "--version") {
        if (words.size() != 1) return fail_with_usage("--version takes no arguments");
        std::cout << "tarnik-cli " TARNIK_VERSION "\n";
        return 0;
    }
    // Any other leading dash is reported as an unknown option before the command lookup, so it is
    // not called an unknown command.
    if (first.starts_with("-")) return fail_with_usage("unknown option " + first);
    const Command* command = find_command(first);
    if (!command) return fail_with_usage("unknown command " + first);
    // The command name is stripped so the command sees only its own arguments.
    return run_command(*command, std::vector<std::string>(words.begin() + 1, words.end()));
}
