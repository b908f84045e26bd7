// tarnik-cli: the developer's view of the core on real files. Not part of the shipped program.

#include "tools/cli.hpp"

#include <iostream>
#include <string>
#include <string_view>
#include <utility>

using namespace tarnik::cli;

static constexpr std::pair<std::string_view, Command> COMMANDS[] = {
    {"peaks", command_peaks},
    {"view", command_view},
    {"meta", command_meta},
    {"gpx", command_gpx},
};

// One line on stderr: the problem, then the commands there are.
static int usage(std::string_view problem) {
    std::cerr << "tarnik-cli: " << problem << " (usage: tarnik-cli COMMAND [ARGS]; commands:";
    for (const auto& [name, command] : COMMANDS) std::cerr << " " << name;
    std::cerr << ")\n";
    return EXIT_USAGE;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    std::string_view name = argv[1];
    for (const auto& [command_name, command] : COMMANDS) {
        if (command_name == name) return command(std::vector<std::string>(argv + 2, argv + argc));
    }
    return usage("unknown command " + std::string(name));
}
