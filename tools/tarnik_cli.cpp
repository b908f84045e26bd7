// tarnik-cli: the developer's view of the core on real files. Not part of the shipped program.

#include "tools/cli.hpp"

#include <iostream>
#include <string_view>
#include <utility>

using namespace tarnik::cli;

static constexpr std::pair<std::string_view, Command> COMMANDS[] = {
    {"peaks", command_peaks},
    {"view", command_view},
};

static int usage() {
    std::cerr << "usage: tarnik-cli COMMAND [ARGS]\ncommands:";
    for (const auto& [name, command] : COMMANDS) std::cerr << " " << name;
    std::cerr << "\n";
    return EXIT_USAGE;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view name = argv[1];
    for (const auto& [command_name, command] : COMMANDS) {
        if (command_name == name) return command(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::cerr << "tarnik-cli: unknown command " << name << "\n";
    return usage();
}
