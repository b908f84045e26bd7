#include "core/hill.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <zlib.h>

namespace tarnik {

namespace {

// White space of a field whose bytes stand for ISO 8859-1 characters: the ASCII spaces plus
// NEL (0x85) and NO-BREAK SPACE (0xA0), which are white space as characters too.
bool is_latin1_space(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
}

std::string_view trim_latin1(std::string_view text) {
    while (!text.empty() && is_latin1_space(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && is_latin1_space(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Splits `line` at commas into at most `capacity` fields; returns the true field count.
std::size_t split_fields(std::string_view line, std::string_view* fields, std::size_t capacity) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = line.find(',', start);
        std::string_view field =
            line.substr(start, comma == std::string_view::npos ? line.size() - start : comma - start);
        if (count < capacity) fields[count] = field;
        ++count;
        if (comma == std::string_view::npos) return count;
        start = comma + 1;
    }
}

} // namespace

double read_lenient_number(std::string_view field) {
    field = trim_latin1(field);
    if (field.empty()) return 0;
    std::size_t consumed = 0;
    return parse_f64_prefix(field, consumed).value_or(0.0);
}

std::vector<Hill> read_peak_list(ByteView bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<Hill> hills;
    hills.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string_view fields[6];
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::size_t count = split_fields(line, fields, 6);
        if (count != 6 && count != 3) continue;
        const std::size_t first = count == 6 ? 3 : 0;
        Hill hill;
        hill.lat = read_lenient_number(fields[first]) * RAD_PER_DEG;
        hill.lon = read_lenient_number(fields[first + 1]) * RAD_PER_DEG;
        hill.height = read_lenient_number(fields[first + 2]);
        if (count == 6) hill.name = latin1_to_utf8(fields[1]);
        hills.push_back(std::move(hill));
    }
    return hills;
}

void mark_duplicates(std::vector<Hill>& hills) {
    std::vector<std::size_t> order(hills.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Northernmost first; latitudes that are not numbers go last so they cannot upset the order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        double la = hills[a].lat, lb = hills[b].lat;
        if (std::isnan(la)) return false;
        if (std::isnan(lb)) return true;
        return la > lb;
    });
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

Result<Bytes> gunzip(ByteView bytes) {
    z_stream stream{};
    // 16 + 15: a gzip wrapper only, with the largest window.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Error{std::string("gunzip: ") + (stream.msg ? stream.msg : "cannot initialise")};
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());

    Bytes out(std::max<std::size_t>(bytes.size() * 4, 4096));
    std::size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) out.resize(out.size() * 2);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
        // No progress with input left over means the output buffer was full: grow and go on.
        if (status == Z_BUF_ERROR && stream.avail_in > 0 && stream.avail_out == 0) status = Z_OK;
    }
    std::string message = stream.msg ? stream.msg : "";
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        if (message.empty())
            message = status == Z_BUF_ERROR ? "unexpected end of gzip stream" : zError(status);
        return Error{"gunzip: " + message};
    }
    out.resize(produced);
    return out;
}

} // namespace tarnik
