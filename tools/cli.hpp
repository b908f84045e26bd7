#pragma once
// Shared pieces of the developer CLI: the command tables, argument parsing and file reading
// (JSON text comes from core/json_text.hpp).
//
// A command declares itself in one `Command` record: its name, operands, options and the
// function that runs it. The dispatcher (tarnik_cli.cpp) derives everything else from that
// record: the command's `--help`, the usage shown on a mistake, the check of unknown options,
// missing values, required options and the operand count, and the exit codes.

#include "core/hill.hpp"
#include "core/json_text.hpp"
#include "core/panorama.hpp"
#include "core/result.hpp"
#include "core/terrain.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik::cli {

inline constexpr int EXIT_IO = 1;    // a file could not be read or processed
inline constexpr int EXIT_USAGE = 2; // bad or missing arguments

// One option: "--name VALUE" when `value` names the value, a switch "--name" when it is empty.
struct Option {
    std::string_view name; // without the leading "--"
    std::string_view value;
    std::string_view help;
    bool required = false;
    std::size_t words = 1; // words the value takes ("--az FROM TO": 2), kept joined by spaces
    char letter = 0;       // a one-letter form ("-o OUT"), if any
};

struct Args;

// One subcommand. `operands` is shown in the usage (e.g. "FILE"); the command takes between
// `min_operands` and `max_operands` of them.
struct Command {
    std::string_view name;
    std::string_view summary; // one line for the command list
    std::string_view operands;
    std::size_t min_operands = 0;
    std::size_t max_operands = 0;
    std::span<const Option> options;
    int (*run)(const Args& args) = nullptr;
};

// A command's arguments after checking against its table.
struct Args {
    const Command* command = nullptr;
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> values; // --name VALUE
    std::vector<std::string> switches;                      // --name
};

// What the words after a command name ask for: to run it, or its help.
struct Parsed {
    Args args;
    bool help = false;
};

// Checks `words` against `command`'s options: "--name VALUE", "--name=VALUE" and switches, "-h"
// and "--help" anywhere, "--" ending the options. An option whose value takes several words
// ("--az FROM TO") has no "=" form. Errors name the first problem.
Result<Parsed> parse_args(const Command& command, const std::vector<std::string>& words);

// "usage: tarnik-cli NAME ..." built from the table.
std::string command_usage(const Command& command);
// The usage line, the summary and one line per option.
std::string command_help(const Command& command);

bool has_switch(const Args& args, std::string_view name);
std::optional<std::string> text_option(const Args& args, std::string_view name);

// The option's value as a number: nothing when absent, an error when it does not parse.
Result<std::optional<double>> number_option(const Args& args, std::string_view name);
// The words of a several-word option's value as numbers: empty when absent.
Result<std::vector<double>> numbers_option(const Args& args, std::string_view name);

// Prints "tarnik-cli: TEXT" and the command's usage on stderr; returns EXIT_USAGE.
int usage_error(const Command& command, std::string_view text);

Result<Bytes> read_file(const std::string& path);

// The elevation tiles in directory `dir` (files named like N45E007.hgt, .hgt.gz or .zip; other
// files are left alone), each read when the cache first asks for its cell. Fails when the
// directory cannot be listed, holds no tile or two files of one cell.
Result<TileSource> directory_tile_source(const std::string& dir);

// A note on stderr when the terrain eye was lifted above a viewpoint `height` metres high.
void report_eye(const TerrainEye& eye, double height);

// The tile cache's problems (files that failed to read) as warnings on stderr.
void warn_tile_problems(const TileCache& cache);

// A peak list's text: the file's bytes, unpacked when they are gzip data.
Result<Bytes> read_peak_file(const std::string& path);

// The camera whose peaks `view` and `align` list.
struct CameraSetup {
    double lat = 0, lon = 0; // degrees
    double height = 0;       // metres above sea level
    ProjectionType projection = ProjectionType::Rectilinear;
    ViewParams params;
    double width = 0;                 // the photo's, pixels
    TileCache* tiles = nullptr;       // terrain, when there is some
    std::optional<double> visibility; // the threshold; chosen as for a loaded photo without one
};

// Reads the peak list `db_path` into `panorama` and sets it up for `camera`: viewpoint,
// projection, view, the angle the photo's width spans, terrain and visibility. Errors name the
// file.
Status set_up_panorama(Panorama& panorama, const std::string& db_path, const CameraSetup& camera);

// A listed peak of the panorama as `view` prints it: one JSON object ({"name", "height",
// "azimuth", "elevation", "distance_km", "x", "y", "hidden", "terrain_hidden"}), or one line of
// text without its line end.
std::string peak_json(const Panorama& panorama, const Hill& hill);
std::string peak_line(const Panorama& panorama, const Hill& hill);

// Prints "tarnik-cli: TEXT" on stderr and returns `code`.
int fail(int code, std::string_view text);

extern const Command PEAKS;
extern const Command VIEW;
extern const Command META;
extern const Command GPX;
extern const Command HORIZON;
extern const Command SKYLINE;
extern const Command ALIGN;
extern const Command ANNOTATE;

} // namespace tarnik::cli
