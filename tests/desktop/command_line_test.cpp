// The `tarnik` program's command line.

#include "desktop/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnik;

namespace {

// Help and version win over photo names and drop them, and the first of these options wins. An
// unknown option gives Misused, with its text quoted. After "--", every argument is a name, and
// "-" alone is always a name.
TEST(CommandLine, OptionsPhotosAndMistakes) {
    using Kind = CommandLine::Kind;
    struct Case {
        std::vector<const char*> args;
        Kind kind;
        std::vector<std::string> photos;
        std::string error;
    };
    const Case cases[] = {
        {{}, Kind::Run, {}, ""},
        {{"a.jpg", "b c.jpg"}, Kind::Run, {"a.jpg", "b c.jpg"}, ""},
        {{"--help"}, Kind::Help, {}, ""},
        {{"a.jpg", "-h"}, Kind::Help, {}, ""},
        {{"--version"}, Kind::Version, {}, ""},
        {{"-V", "--help"}, Kind::Version, {}, ""}, // the first option wins
        {{"--versions"}, Kind::Misused, {}, "unknown option '--versions'"},
        {{"-x", "a.jpg"}, Kind::Misused, {}, "unknown option '-x'"},
        // After "--", and "-" alone, are names; file:// URIs are names too.
        {{"--", "--help", "-x"}, Kind::Run, {"--help", "-x"}, ""},
        {{"-", "file:///tmp/a.jpg"}, Kind::Run, {"-", "file:///tmp/a.jpg"}, ""},
    };
    for (const Case& c : cases) {
        CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.kind, c.kind) << c.args.size();
        EXPECT_EQ(line.photos, c.photos);
        EXPECT_EQ(line.error, c.error);
    }
}

} // namespace
