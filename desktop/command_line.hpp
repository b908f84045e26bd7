#pragma once
// The command line of the `tarnik` program: `tarnik [PHOTO…]`, --help and --version. Parsing is
// platform-free and tested without a display.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

struct CommandLine {
    enum class Kind {
        Run,     // open the window
        Help,    // print the help, exit 0
        Version, // print the version, exit 0
        Misused, // print `error` and the usage line, exit 2
    };
    Kind kind = Kind::Run;
    std::vector<std::string> photos; // as given: paths or URIs, in order
    std::string error;
};

// The arguments after the program's name. "--" ends the options; every other argument that
// starts with "-" (but "-" alone) is an option.
CommandLine parse_command_line(std::span<const char* const> args);

// "usage: tarnik [OPTION…] [PHOTO…]".
std::string_view usage_line();

// The whole --help text.
std::string help_text();

// "tarnik 0.6.0".
std::string version_text();

} // namespace tarnik
