/*
 * Implements the CLI's shared pieces. parse_args checks the words after a command name against the
 * command's option table and fills Args, which has_switch, text_option, number_option and
 * numbers_option then read. command_usage and command_help render the same table, and option_text
 * decides how each option is shown. directory_tile_source turns a folder of tile files into a
 * TileSource, and set_up_panorama loads a peak list and fixes a panorama's viewpoint, projection,
 * terrain and visibility for a CameraSetup. The remaining functions format peaks as JSON or text,
 * or write errors and warnings to stderr.
 */
#include "tools/cli.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace tarnik::cli {

namespace {

// Matches by long name only and returns a pointer into the command's option span, or null when no
// option has that name.
const Option* find_option(const Command& command, std::string_view name) {
    for (const Option& option : command.options)
        if (option.name == name) return &option;
    return nullptr;
}

bool is_help(std::string_view word) {
    return word == "-h" || word == "--help";
}

// "--name VALUE" or "--name", in brackets when asked.
// "--name VALUE"; in the usage line, a one-letter form instead ("-o OUT"); in the help, both.
std::string option_text(const Option& option, bool bracketed = false, bool help = false) {
    // With a letter and `help` false, only the letter form is shown; otherwise the long name
    // follows. For letter 'o', name "out" and value "OUT", the usage gives "-o OUT" and the help
    // gives "-o, --out OUT". Without a letter, both give "--out OUT".
    std::string text(bracketed ? "[" : "");
    if (option.letter) {
        text.append("-").append(1, option.letter);
        if (help) text.append(", ");
    }
    if (!option.letter || help) text.append("--").append(option.name);
    if (!option.value.empty()) text.append(" ").append(option.value);
    if (bracketed) text.append("]");
    return text;
}

} // namespace

Result<Parsed> parse_args(const Command& command, const std::vector<std::string>& words) {
    Parsed parsed;
    // A request for help wins over any mistake beside it.
    auto options_end = std::find(words.begin(), words.end(), "--");
    // Only the words before the first "--" are searched, so a "-h" after it stays an operand. Help
    // returns before any other check, leaving `args` empty with a null command.
    if (std::any_of(words.begin(), options_end, is_help)) {
        parsed.help = true;
        return parsed;
    }
    Args& args = parsed.args;
    args.command = &command;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-", any word not starting with '-', and every word after "--" become operands.
        if (options_ended || word.size() < 2 || word[0] != '-') {
            args.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        std::string name;
        std::optional<std::string> inline_value;
        // The short form matches only two-character words such as "-o", so "-ab" or "-oOUT" is
        // reported as unknown. The letter is then replaced by the long name, so the rest of the
        // checks are shared.
        if (word.compare(0, 2, "--") != 0) {
            auto letter = std::find_if(
                command.options.begin(), command.options.end(), [&](const Option& option) {
                    return option.letter && word.size() == 2 && word[1] == option.letter;
                });
            if (letter == command.options.end()) return Error{"unknown option " + word};
            name = letter->name;
        } else {
            name = word.substr(2);
            // The split is at the first '=', so the value may itself contain '='. "--name=" gives
            // an empty value.
            if (auto equals = name.find('='); equals != std::string::npos) {
                inline_value = name.substr(equals + 1);
                name.resize(equals);
            }
        }
        const Option* option = find_option(command, name);
        if (!option) return Error{"unknown option --" + name};
        if (option->value.empty()) {
            if (inline_value) return Error{"option --" + name + " takes no value"};
            // A repeated switch is recorded once.
            if (!has_switch(args, name)) args.switches.push_back(name);
        } else if (inline_value) {
            if (option->words != 1)
                return Error{"option --" + name + " takes " + std::string(option->value)};
            args.values[name] = *inline_value;
        } else {
            // This fails when fewer than `words` words remain after the option. For ["--az", "10"]
            // with words 2: i = 0 and 0 + 2 >= 2, so it is an error. The taken words are used as
            // they are, even when they start with '-'. A repeated option keeps its last value.
            if (i + option->words >= words.size())
                return Error{"option --" + name + " needs " +
                             (option->words == 1 ? "a value" : std::string(option->value))};
            std::string value = words[++i];
            for (std::size_t k = 1; k < option->words; ++k)
                value += " " + words[++i];
            args.values[name] = value;
        }
    }
    // These checks run only after every word is read. Unknown options and missing values are
    // therefore reported before missing required options, and those before operand counts.
    for (const Option& option : command.options)
        if (option.required && !args.values.contains(option.name))
            return Error{"missing --" + std::string(option.name)};
    if (args.operands.size() < command.min_operands)
        return Error{args.operands.empty() ? "missing " + std::string(command.operands)
                                           : "too few arguments"};
    if (args.operands.size() > command.max_operands)
        return Error{"unexpected argument " + args.operands[command.max_operands]};
    return parsed;
}

std::string command_usage(const Command& command) {
    std::string usage("usage: tarnik-cli ");
    usage.append(command.name);
    if (!command.operands.empty()) usage.append(" ").append(command.operands);
    // Options continue on lines indented under the first option, within 80 columns.
    const std::size_t indent = usage.size() + 1;
    std::size_t line_start = 0;
    for (const Option& option : command.options) {
        std::string piece = option_text(option, !option.required);
        // This is the current line's width plus a space plus the piece. Past 80 columns, a new
        // line is padded with indent - 1 spaces, and the " " appended next fills the last column,
        // so continued options start under the first one. Options that are not required are shown
        // in brackets.
        if (usage.size() - line_start + 1 + piece.size() > 80) {
            usage.append("\n");
            line_start = usage.size();
            usage.append(indent - 1, ' ');
        }
        usage.append(" ").append(piece);
    }
    return usage;
}

std::string command_help(const Command& command) {
    std::string help = command_usage(command) + "\n\n" + std::string(command.summary) + "\n";
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (const Option& option : command.options)
        rows.emplace_back(option_text(option, false, true), option.help);
    // The help row is added before the width is measured, so it lines up with the others.
    rows.emplace_back("-h, --help", "show this help and exit");
    // The width is the longest option text. Each row is padded to width + 2, so the descriptions
    // start in one column.
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());
    help += "\noptions:\n";
    for (const auto& [shown, text] : rows)
        help +=
            "  " + shown + std::string(width - shown.size() + 2, ' ') + std::string(text) + "\n";
    return help;
}

bool has_switch(const Args& args, std::string_view name) {
    return std::find(args.switches.begin(), args.switches.end(), name) != args.switches.end();
}

std::optional<std::string> text_option(const Args& args, std::string_view name) {
    auto it = args.values.find(name);
    if (it == args.values.end()) return std::nullopt;
    return it->second;
}

Result<std::optional<double>> number_option(const Args& args, std::string_view name) {
    auto text = text_option(args, name);
    // An absent option is a success holding an empty optional, not an error.
    if (!text) return std::optional<double>{};
    auto value = parse_f64(*text);
    if (!value) return Error{"--" + std::string(name) + " expects a number, got '" + *text + "'"};
    return std::optional<double>{*value};
}

Result<std::vector<double>> numbers_option(const Args& args, std::string_view name) {
    std::vector<double> numbers;
    auto text = text_option(args, name);
    if (!text) return numbers;
    std::size_t start = 0;
    // The value is split on single spaces. The `<=` bound runs one more piece after the last
    // space. For "10 20": "10" ends at 2, "20" ends at the size 5, and start becomes 6, which ends
    // the loop.
    while (start <= text->size()) {
        std::size_t end = std::min(text->find(' ', start), text->size());
        const std::string word = text->substr(start, end - start);
        auto value = parse_f64(word);
        if (!value) return Error{"--" + std::string(name) + " expects numbers, got '" + word + "'"};
        numbers.push_back(*value);
        start = end + 1;
    }
    return numbers;
}

Result<TileSource> directory_tile_source(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Cells are keyed by (lat, lon), so the source can look up a TileCell and two files of one
    // cell are caught.
    std::map<std::pair<int, int>, fs::path> by_cell;
    // Listing stops at the first error, which is reported after the loop.
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        auto cell = tile_cell_from_name(name);
        std::string lower_name = name;
        std::transform(lower_name.begin(), lower_name.end(), lower_name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Extensions are compared on a lowercase copy, while the cell is parsed from the name as
        // it is. Files that are not tiles are skipped without a message.
        const bool tile_file = lower_name.ends_with(".hgt") || lower_name.ends_with(".hgt.gz") ||
                               lower_name.ends_with(".zip");
        if (!cell || !tile_file || !it->is_regular_file()) continue;
        auto [place, added] = by_cell.try_emplace({cell.value().lat, cell.value().lon}, it->path());
        if (!added)
            return Error{"two files for the tile " + tile_cell_name(cell.value()) + " in " + dir +
                         ": " + place->second.filename().string() + " and " + name};
    }
    if (error) return Error{"cannot list the directory " + dir + ": " + error.message()};
    if (by_cell.empty()) return Error{"no elevation tiles (.hgt, .hgt.gz, .zip) in " + dir};
    // The lambda holds its own copy of the map and reads the file on each call. A cell with no
    // file gives an empty optional rather than an error, and read errors are prefixed with the
    // path.
    return TileSource([by_cell](TileCell cell) -> Result<std::optional<Tile>> {
        auto it = by_cell.find({cell.lat, cell.lon});
        if (it == by_cell.end()) return std::optional<Tile>{};
        const std::string path = it->second.string();
        auto bytes = read_file(path);
        if (!bytes) return Error{bytes.error()};
        auto tile = read_tile(it->second.filename().string(),
                              std::make_shared<const Bytes>(std::move(bytes.value())));
        if (!tile) return Error{path + ": " + tile.error()};
        return std::optional<Tile>{std::move(tile.value())};
    });
}

void report_eye(const TerrainEye& eye, double height) {
    if (!eye.lifted) return;
    std::cerr << "tarnik-cli: the viewpoint (" << fixed(height, 1) << " m) is below the terrain ("
              << fixed(eye.ground, 1) << " m); terrain is tested from " << fixed(eye.height, 1)
              << " m\n";
}

void warn_tile_problems(const TileCache& cache) {
    for (const std::string& problem : cache.problems)
        std::cerr << "tarnik-cli: warning: " << problem << " (taken as unknown terrain)\n";
}

int usage_error(const Command& command, std::string_view text) {
    std::cerr << "tarnik-cli: " << text << "\n" << command_usage(command) << "\n";
    return EXIT_USAGE;
}

Status set_up_panorama(Panorama& panorama, const std::string& db_path, const CameraSetup& camera) {
    auto bytes = read_peak_file(db_path);
    if (!bytes) return Error{bytes.error()};
    if (auto loaded = load_data_from_bytes(panorama, bytes.value()); !loaded)
        return Error{db_path + ": " + loaded.error()};
    // The camera's degrees are converted to radians, as the panorama holds them.
    panorama.view_lat = camera.lat * RAD_PER_DEG;
    panorama.view_lon = camera.lon * RAD_PER_DEG;
    panorama.view_height = camera.height;
    set_projection(panorama, camera.projection);
    panorama.params = camera.params;
    // Non-cylindrical projections store the absolute difference between c_view and the angle
    // alph_at_img_x gives at x = width/2. Cylindrical stores 0.
    panorama.max_view_angle =
        camera.projection == ProjectionType::Cylindrical
            ? 0
            : std::abs(alph_at_img_x(false, *panorama.projection, panorama.params,
                                     camera.width * 0.5, panorama.params.c_view) -
                       panorama.params.c_view);
    if (camera.tiles) set_terrain(panorama, camera.tiles);
    if (camera.visibility) {
        // A given visibility sets height_dist_ratio to 0.11 minus it, so 0.05 gives 0.06, and
        // update_close_mountains then runs. Without one, auto_visibility chooses.
        panorama.height_dist_ratio = 0.11 - *camera.visibility;
        update_close_mountains(panorama);
    } else {
        auto_visibility(panorama);
    }
    return success();
}

std::string peak_json(const Panorama& panorama, const Hill& hill) {
    // Angles are given in degrees and the line-of-sight distance in kilometres. The hidden flags
    // become JSON booleans.
    return "{\"name\": " + json_string(hill.name) + ", \"height\": " + json_number(hill.height) +
           ", \"azimuth\": " + json_number(hill.alph / RAD_PER_DEG) +
           ", \"elevation\": " + json_number(hill.elev / RAD_PER_DEG) +
           ", \"distance_km\": " + json_number(line_of_sight_distance(panorama, hill) / 1000) +
           ", \"x\": " + json_number(hill.x) + ", \"y\": " + json_number(hill.y) +
           ", \"hidden\": " + ((hill.flags & HIDDEN) ? "true" : "false") +
           ", \"terrain_hidden\": " + ((hill.flags & TERRAIN_HIDDEN) ? "true" : "false") + "}";
}

std::string peak_line(const Panorama& panorama, const Hill& hill) {
    return hill.name + "  " + fixed(hill.height, 0) + " m  az " +
           fixed(hill.alph / RAD_PER_DEG, 2) + "  el " + fixed(hill.elev / RAD_PER_DEG, 2) + "  " +
           fixed(line_of_sight_distance(panorama, hill) / 1000, 1) + " km  x " + fixed(hill.x, 0) +
           "  y " + fixed(hill.y, 0) + ((hill.flags & HIDDEN) ? "  hidden" : "") +
           ((hill.flags & TERRAIN_HIDDEN) ? "  terrain-hidden" : "");
}

Result<Bytes> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened and one that fails mid-read give the same message.
    if (!in) return Error{"cannot read " + path};
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{"cannot read " + path};
    return bytes;
}

int fail(int code, std::string_view text) {
    std::cerr << "tarnik-cli: " << text << "\n";
    return code;
}

} // namespace tarnik::cli
