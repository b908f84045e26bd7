#pragma once
// Shared pieces of the developer CLI: argument parsing, file reading and JSON text.

#include "core/hill.hpp"
#include "core/result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik::cli {

inline constexpr int EXIT_IO = 1;    // a file could not be read or processed
inline constexpr int EXIT_USAGE = 2; // bad or missing arguments

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> values; // --name VALUE
    std::vector<std::string> switches;                      // --name
};

// Splits `words` into positional arguments, options that take a value (`valued`, without the
// leading "--") and switches. Unknown options and a missing value are errors.
Result<Args> parse_args(const std::vector<std::string>& words,
                        std::initializer_list<std::string_view> valued,
                        std::initializer_list<std::string_view> switches);

bool has_switch(const Args& args, std::string_view name);

// The option's value as a number: nothing when absent, an error when it does not parse.
Result<std::optional<double>> number_option(const Args& args, std::string_view name);

Result<Bytes> read_file(const std::string& path);

// A peak list's text: the file's bytes, unpacked when they are gzip data.
Result<Bytes> read_peak_file(const std::string& path);

// A JSON string literal, escaped.
std::string json_string(std::string_view text);
// A JSON number in shortest form, or null when it is not finite.
std::string json_number(double value);

// Prints "tarnik-cli: TEXT" on stderr and returns `code`.
int fail(int code, std::string_view text);

// One subcommand: its arguments after the command name; returns the exit code.
using Command = int (*)(const std::vector<std::string>& words);

int command_peaks(const std::vector<std::string>& words);
int command_view(const std::vector<std::string>& words);
int command_meta(const std::vector<std::string>& words);
int command_gpx(const std::vector<std::string>& words);

} // namespace tarnik::cli
