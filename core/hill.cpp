#include "core/hill.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <zlib.h>

namespace tarnik {

namespace {

// White space of a field whose bytes stand for ISO 8859-1 characters: the ASCII spaces plus
// NEL (0x85) and NO-BREAK SPACE (0xA0), which are white space as characters too.
bool is_latin1_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
}

// Control bytes that text files hold: tab, line feed, vertical tab, form feed, carriage return.
bool is_text_control(char c) {
    return c >= 0x09 && c <= 0x0D;
}

std::string_view trim_latin1(std::string_view text) {
    while (!text.empty() && is_latin1_space(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && is_latin1_space(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The usual field, an optional sign and at most 15 digits with at most one decimal point, read
// directly: the digits form an integer below 2^53 and 10^k for k <= 15 is exact, so one division
// rounds once and gives the general parser's result. Anything else is left to that parser.
std::optional<double> read_plain_decimal(std::string_view field) {
    static constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) i = 1;
    std::uint64_t digits = 0;
    int digit_count = 0;
    int fraction_digits = -1; // -1 until the decimal point
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            if (++digit_count > 15) return std::nullopt;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (fraction_digits >= 0) ++fraction_digits;
        } else if (c == '.' && fraction_digits < 0) {
            fraction_digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digit_count == 0) return std::nullopt;
    double value = static_cast<double>(digits);
    if (fraction_digits > 0) value /= POWERS_OF_TEN[fraction_digits];
    return negative ? -value : value;
}

} // namespace

double read_lenient_number(std::string_view field) {
    field = trim_latin1(field);
    if (field.empty()) return 0;
    if (std::optional<double> plain = read_plain_decimal(field)) return *plain;
    std::size_t consumed = 0;
    return parse_f64_prefix(field, consumed).value_or(0.0);
}

PeakList read_peak_list(ByteView bytes) {
    const char* next = reinterpret_cast<const char*>(bytes.data());
    const char* const end = next + bytes.size();
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) next += 3;
    PeakList list;
    std::vector<Hill>& hills = list.hills;
    hills.reserve(static_cast<std::size_t>(std::count(next, end, '\n')) + 1);
    // One pass over each line finds its first six fields, counts all of them and watches for
    // control bytes.
    while (true) {
        std::string_view fields[6];
        std::size_t count = 0;
        const char* const line = next;
        const char* field = next;
        for (; next != end && *next != '\n'; ++next) {
            if (static_cast<unsigned char>(*next) < 0x20 && !is_text_control(*next))
                list.control_bytes = true;
            if (*next != ',') continue;
            if (count < 6)
                fields[count] = std::string_view(field, static_cast<std::size_t>(next - field));
            ++count;
            field = next + 1;
        }
        if (count < 6)
            fields[count] = std::string_view(field, static_cast<std::size_t>(next - field));
        ++count;

        if (count == 6 || count == 3) {
            const std::size_t first = count == 6 ? 3 : 0;
            Hill& hill = hills.emplace_back();
            hill.lat = read_lenient_number(fields[first]) * RAD_PER_DEG;
            hill.lon = read_lenient_number(fields[first + 1]) * RAD_PER_DEG;
            hill.height = read_lenient_number(fields[first + 2]);
            if (count == 6) hill.name = latin1_to_utf8(fields[1]);
        } else {
            const std::string_view text =
                trim_latin1(std::string_view(line, static_cast<std::size_t>(next - line)));
            if (!text.empty() && text.front() != '#') ++list.other_lines;
        }
        if (next == end) return list;
        ++next;
    }
}

std::string why_not_a_peak_list(const PeakList& list, std::size_t byte_count) {
    if (list.control_bytes) return "binary data";
    const std::size_t records = list.hills.size();
    const std::size_t lines = records + list.other_lines;
    if (records == 0 && byte_count > 0 && lines == 0) return "no peak records";
    if (records * 2 < lines)
        return std::to_string(records) + " of " + std::to_string(lines) + " lines are records";
    return {};
}

std::vector<std::size_t> indices_by_descending(std::span<const double> keys) {
    // Sorted as (key, index) pairs side by side, which reads memory in order, rather than as
    // indices compared through the records they point to.
    std::vector<std::pair<double, std::size_t>> numbers;
    std::vector<std::size_t> not_numbers;
    numbers.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (std::isnan(keys[i]))
            not_numbers.push_back(i);
        else
            numbers.emplace_back(keys[i], i);
    }
    std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const auto& [key, index] : numbers)
        order.push_back(index);
    order.insert(order.end(), not_numbers.begin(), not_numbers.end());
    return order;
}

void mark_duplicates(std::vector<Hill>& hills) {
    std::vector<double> lat(hills.size());
    for (std::size_t i = 0; i < hills.size(); ++i)
        lat[i] = hills[i].lat;
    // Northernmost first; latitudes that are not numbers go last so they cannot upset the order.
    const std::vector<std::size_t> order = indices_by_descending(lat);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Hill& a = hills[order[i]];
        if (a.flags & TRACK_POINT) continue;
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            Hill& b = hills[order[j]];
            if (!(std::abs(b.lat - a.lat) <= 1e-5)) break;
            if (b.flags & DUPLICATE) continue;
            if (std::abs(b.lon - a.lon) <= 1e-5 && std::abs(b.height - a.height) <= 50.0)
                b.flags |= DUPLICATE;
        }
    }
}

namespace {

// The gzip trailer's last four bytes give the unpacked size modulo 2^32. Trusted up to 16 times
// the packed size, so that a single-member stream of text unpacks into one buffer that is never
// grown and copied; a larger or wrong figure (bytes after the member) only costs growing. The
// caller caps the result at its bound.
std::size_t initial_output_size(ByteView bytes) {
    constexpr std::size_t MINIMUM = 4096;
    constexpr std::size_t MAX_TRUSTED_RATIO = 16;
    if (bytes.size() < 18) return MINIMUM;
    const std::uint8_t* trailer = bytes.data() + bytes.size() - 4;
    const std::size_t stated = std::size_t{trailer[0]} | std::size_t{trailer[1]} << 8 |
                               std::size_t{trailer[2]} << 16 | std::size_t{trailer[3]} << 24;
    return std::clamp(stated, MINIMUM, std::max(bytes.size() * MAX_TRUSTED_RATIO, MINIMUM));
}

std::string size_text(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

Result<Bytes> gunzip(ByteView bytes, std::size_t max_size) {
    z_stream stream{};
    // 16 + 15: a gzip wrapper only, with the largest window.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Error{std::string("gunzip: ") + (stream.msg ? stream.msg : "cannot initialise")};
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());

    // One byte beyond the bound shows that the data goes on past it.
    const std::size_t capacity = max_size + 1;
    Bytes out(std::min(initial_output_size(bytes), capacity));
    std::size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) {
            if (produced == capacity) break;
            out.resize(std::min(out.size() * 2, capacity));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
        // No progress with input left over means the output buffer was full: grow and go on.
        if (status == Z_BUF_ERROR && stream.avail_in > 0 && stream.avail_out == 0) status = Z_OK;
    }
    std::string message = stream.msg ? stream.msg : "";
    inflateEnd(&stream);
    if (produced > max_size) return Error{"gunzip: unpacks to more than " + size_text(max_size)};
    if (status != Z_STREAM_END) {
        if (message.empty())
            message = status == Z_BUF_ERROR ? "unexpected end of gzip stream" : zError(status);
        return Error{"gunzip: " + message};
    }
    out.resize(produced);
    return out;
}

} // namespace tarnik
