#include "tools/cli.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

namespace tarnik::cli {

Result<Args> parse_args(const std::vector<std::string>& words,
                        std::initializer_list<std::string_view> valued,
                        std::initializer_list<std::string_view> switches) {
    Args args;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            args.positional.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (i + 1 >= words.size()) return Error{"option " + word + " needs a value"};
            args.values[name] = words[++i];
        } else if (std::find(switches.begin(), switches.end(), name) != switches.end()) {
            args.switches.push_back(name);
        } else {
            return Error{"unknown option " + word};
        }
    }
    return args;
}

bool has_switch(const Args& args, std::string_view name) {
    return std::find(args.switches.begin(), args.switches.end(), name) != args.switches.end();
}

Result<std::optional<double>> number_option(const Args& args, std::string_view name) {
    auto it = args.values.find(name);
    if (it == args.values.end()) return std::optional<double>{};
    auto value = parse_f64(it->second);
    if (!value) return Error{"--" + std::string(name) + " expects a number, got '" + it->second + "'"};
    return std::optional<double>{*value};
}

Result<Bytes> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"cannot read " + path};
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{"cannot read " + path};
    return bytes;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string json_number(double value) { return std::isfinite(value) ? shortest(value) : "null"; }

int fail(int code, std::string_view text) {
    std::cerr << "tarnik-cli: " << text << "\n";
    return code;
}

} // namespace tarnik::cli
