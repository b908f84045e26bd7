/*
 * Turns the program's arguments into a CommandLine and supplies the help and version texts.
 * Arguments are scanned in order, and before "--" any word of two or more characters starting with
 * "-" decides the result at once. So "a.jpg -h" gives Help and drops the photo, and an unknown
 * option gives Misused. Everything else, including "-" alone and anything after "--", is kept as a
 * photo.
 */
#include "desktop/command_line.hpp"

namespace tarnik {

CommandLine parse_command_line(std::span<const char* const> args) {
    CommandLine line;
    bool options = true;
    for (const char* arg : args) {
        const std::string_view word = arg;
        if (options && word == "--") {
            options = false;
        } else if (options && word.size() > 1 && word[0] == '-') {
            if (word == "-h" || word == "--help") return {CommandLine::Kind::Help, {}, {}};
            if (word == "-V" || word == "--version") return {CommandLine::Kind::Version, {}, {}};
            return {CommandLine::Kind::Misused, {}, "unknown option '" + std::string(word) + "'"};
        } else {
            line.photos.emplace_back(word);
        }
    }
    return line;
}

std::string_view usage_line() {
    return "usage: tarnik [OPTION…] [PHOTO…]";
}

std::string help_text() {
    return std::string(usage_line()) +
           "\n"
           "Opens the tarnik window: photogrammetry for mountain images. Open a photo taken in "
           "the\n"
           "mountains, and tarnik names the summits it shows and fits the camera's view to the\n"
           "peaks you mark. With PHOTO, the window opens with that photo loaded (the first one,\n"
           "when several are named).\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n";
}

std::string version_text() {
    // TARNIK_VERSION must expand to a string literal, which is joined to "tarnik " by literal
    // concatenation.
    return "tarnik " TARNIK_VERSION;
}

} // namespace tarnik
