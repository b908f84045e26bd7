/*
 * Reads a peak list from raw bytes. A leading UTF-8 byte-order mark is dropped, the text is cut at
 * each '\n', and each line is split at every comma. Only lines of exactly 3 or 6 fields become
 * hills: latitude, longitude and height come from the last three fields, with the angles converted
 * from degrees to radians. A six-field line also takes its name from field 1, converted from
 * Latin-1 to UTF-8.
 */
#include "tests/support/peak_list_reference.hpp"

#include "core/numbers.hpp"

#include <string>
#include <vector>

namespace tarnik::testing {

namespace {

// Latin-1 whitespace: space, tab through carriage return (0x09–0x0D), NEL (0x85) and no-break
// space (0xA0). Because '\r' counts, CRLF line ends are trimmed here.
bool is_latin1_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
}

double lenient_number(std::string_view field) {
    while (!field.empty() && is_latin1_space(static_cast<unsigned char>(field.front())))
        field.remove_prefix(1);
    while (!field.empty() && is_latin1_space(static_cast<unsigned char>(field.back())))
        field.remove_suffix(1);
    if (field.empty()) return 0;
    std::size_t consumed = 0;
    // A field that is empty after trimming, or has no number at its start, gives 0. Text after a
    // leading number is ignored, because only a prefix is parsed and `consumed` is never checked.
    return parse_f64_prefix(field, consumed).value_or(0.0);
}

std::string latin1_text(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // One Latin-1 byte becomes two UTF-8 bytes. For example, 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::vector<Hill> read_peak_list_reference(ByteView bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<Hill> hills;
    std::size_t start = 0;
    // The `<=` lets a final line without a newline be read. After a trailing newline it yields one
    // empty line, which has a single field and is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::vector<std::string_view> fields;
        std::size_t field_start = 0;
        while (true) {
            std::size_t comma = line.find(',', field_start);
            if (comma == std::string_view::npos) {
                fields.push_back(line.substr(field_start));
                break;
            }
            fields.push_back(line.substr(field_start, comma - field_start));
            field_start = comma + 1;
        }
        // Lines with any other field count, such as headers or blank lines, are dropped silently.
        if (fields.size() != 6 && fields.size() != 3) continue;
        const std::size_t first = fields.size() == 6 ? 3 : 0;
        Hill hill;
        hill.lat = lenient_number(fields[first]) * RAD_PER_DEG;
        hill.lon = lenient_number(fields[first + 1]) * RAD_PER_DEG;
        hill.height = lenient_number(fields[first + 2]);
        if (fields.size() == 6) hill.name = latin1_text(fields[1]);
        hills.push_back(std::move(hill));
    }
    return hills;
}

} // namespace tarnik::testing
