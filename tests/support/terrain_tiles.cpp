/*
 * Builds terrain fixtures for tests. It writes HGT tiles (square grids of big-endian signed 16-bit
 * posts, row 0 at the north edge) from any height function, and a made-up Alpine relief both as a
 * closed formula and as a fast tile builder. It wraps bytes in gzip or in a stored or deflated zip
 * archive, and makes in-memory tile caches. It also provides flat-earth metre offsets and
 * 256-pixel Web Mercator PNG tiles with heights packed in Terrarium RGB.
 */
#include "tests/support/terrain_tiles.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_bytes.hpp"

#include <algorithm>
#include <cmath>
#include <zlib.h>

namespace tarnik::testing {

namespace {

std::string_view as_text(ByteView bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Little-endian, as zip headers need. put32 writes the low half first.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

// Post spacing is 1/(posts − 1) degrees, so the first and last rows and columns lie exactly on the
// cell's edges. NaN heights become VOID_HEIGHT. Negative heights go through int16, so −5 is stored
// as 0xFF 0xFB.
Bytes hgt_bytes(TileCell cell, const HeightField& field, int posts) {
    Bytes out(std::size_t(posts) * posts * 2);
    const double spacing = 1.0 / (posts - 1);
    for (int row = 0; row < posts; ++row) {
        for (int col = 0; col < posts; ++col) {
            const double h = field(cell.lat + 1 - row * spacing, cell.lon + col * spacing);
            const auto post = static_cast<std::uint16_t>(
                std::isnan(h) ? VOID_HEIGHT : static_cast<std::int16_t>(std::lround(h)));
            const std::size_t at = (std::size_t(row) * posts + col) * 2;
            out[at] = static_cast<std::uint8_t>(post >> 8);
            out[at + 1] = static_cast<std::uint8_t>(post);
        }
    }
    return out;
}

Bytes gzip_bytes(ByteView bytes) {
    return gzip_repeated(as_text(bytes));
}

Bytes zip_bytes(const std::vector<ZipEntry>& entries, bool deflated) {
    Bytes out, directory;
    for (const ZipEntry& entry : entries) {
        const Bytes body = deflated ? deflate_piece(as_text(entry.bytes), true) : entry.bytes;
        // The CRC and the uncompressed size cover the original bytes, while the compressed-size
        // field holds the length of `body`.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, entry.bytes.data(), static_cast<uInt>(entry.bytes.size())));
        // The offset is taken before the local header is appended, so each central record points
        // at its own local header.
        const auto offset = static_cast<std::uint32_t>(out.size());
        auto header = [&](Bytes& to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central) put16(to, 20); // version made by
            put16(to, 20);              // version needed
            put16(to, 0);               // flags
            // Method 8 is deflate and method 0 is stored.
            put16(to, deflated ? 8 : 0);
            put32(to, 0); // time and date
            put32(to, crc);
            put32(to, static_cast<std::uint32_t>(body.size()));
            put32(to, static_cast<std::uint32_t>(entry.bytes.size()));
            put16(to, static_cast<std::uint32_t>(entry.name.size()));
            put16(to, 0); // extra field
            if (central) {
                put16(to, 0); // comment
                put16(to, 0); // disk
                put16(to, 0); // internal attributes
                put32(to, 0); // external attributes
                put32(to, offset);
            }
            to.insert(to.end(), entry.name.begin(), entry.name.end());
        };
        header(out, false);
        out.insert(out.end(), body.begin(), body.end());
        header(directory, true);
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // End of central directory: both disk numbers 0, the entry count written twice (this disk and
    // total), the directory's size and offset, and a comment length of 0.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

namespace {

// The made-up Alpine relief: 2000 m and waves A · sin(kx · x + ky · y + phase) with x, y in
// kilometres east and north of 46° N 7° E, at least 300 m.
struct Wave {
    double amplitude, kx, ky, phase;
};
// Wavenumbers are in radians per kilometre. For example, kx 0.16 gives a wavelength of about 39
// km.
constexpr Wave WAVES[] = {{900, 0.16, 0.12, 0.3},  {700, -0.09, 0.21, 1.1}, {450, 0.41, 0.33, 2.0},
                          {300, -0.57, 0.46, 0.7}, {160, 1.3, -1.1, 0.2},   {70, 3.1, 2.7, 1.9},
                          {30, 6.9, -5.3, 0.4}};
constexpr double KM_PER_DEGREE = 111.195;

} // namespace

double alpine_height(double lat, double lon) {
    // Longitude is scaled by the fixed cos 46° rather than the point's own latitude, so one degree
    // east is about 77.25 km everywhere.
    const double x = (lon - 7) * KM_PER_DEGREE * std::cos(46 * RAD_PER_DEG);
    const double y = (lat - 46) * KM_PER_DEGREE;
    double height = 2000;
    for (const Wave& wave : WAVES)
        height += wave.amplitude * std::sin(wave.kx * x + wave.ky * y + wave.phase);
    return std::max(height, 300.0);
}

Bytes alpine_hgt(TileCell cell) {
    // The waves expanded into products of a column factor and a row factor: no trigonometry per
    // post.
    constexpr int n = POSTS_3_SECONDS;
    std::vector<double> heights(std::size_t(n) * n, 2000.0);
    std::vector<double> sx(n), cx(n), sy(n), cy(n);
    // The expansion sin(kx·x + φ + ky·y) = sin(kx·x + φ)·cos(ky·y) + cos(kx·x + φ)·sin(ky·y) lets
    // each wave be added from n column factors and n row factors, with the amplitude folded into
    // the row factors. Index i serves as both a column (longitude) and a row (latitude) because
    // the grid is square.
    for (const Wave& wave : WAVES) {
        for (int i = 0; i < n; ++i) {
            const double lat = cell.lat + 1 - double(i) / (n - 1);
            const double lon = cell.lon + double(i) / (n - 1);
            const double x = (lon - 7) * KM_PER_DEGREE * std::cos(46 * RAD_PER_DEG);
            const double y = (lat - 46) * KM_PER_DEGREE;
            sx[i] = std::sin(wave.kx * x + wave.phase);
            cx[i] = std::cos(wave.kx * x + wave.phase);
            sy[i] = wave.amplitude * std::sin(wave.ky * y);
            cy[i] = wave.amplitude * std::cos(wave.ky * y);
        }
        for (int row = 0; row < n; ++row) {
            double* out = heights.data() + std::size_t(row) * n;
            for (int col = 0; col < n; ++col)
                out[col] += sx[col] * cy[row] + cx[col] * sy[row];
        }
    }
    Bytes out(std::size_t(n) * n * 2);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // The 300 m floor is applied after all waves are summed, as in alpine_height. The cast
        // truncates toward zero instead of rounding as hgt_bytes does.
        const auto post =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::max(heights[i], 300.0)));
        out[2 * i] = static_cast<std::uint8_t>(post >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(post);
    }
    return out;
}

TileCache field_cache(const std::vector<TileCell>& cells, const HeightField& field,
                      std::size_t max_bytes) {
    std::vector<TileFile> files;
    for (TileCell cell : cells)
        files.push_back({tile_cell_name(cell) + ".hgt", hgt_bytes(cell, field)});
    TileCache cache;
    cache.source = memory_tile_source(std::move(files)).value();
    cache.max_bytes = max_bytes;
    return cache;
}

// Degrees in, metres out, on a sphere treated as locally flat. East distances shrink with cos of
// the reference latitude lat0.
double metres_north(double lat0, double lat) {
    return (lat - lat0) * RAD_PER_DEG * MEAN_EARTH_RADIUS;
}

double metres_east(double lat0, double lon0, double lon) {
    return (lon - lon0) * RAD_PER_DEG * MEAN_EARTH_RADIUS * std::cos(lat0 * RAD_PER_DEG);
}

Bytes terrarium_png(int z, int x, int y, const HeightField& field) {
    constexpr int SIZE = 256;
    // n is the world's width in pixels at zoom z. Each sample is taken at a pixel centre and
    // converted to latitude through the inverse Mercator formula.
    const double n = std::ldexp(1.0, z) * SIZE;
    Bytes samples;
    samples.reserve(std::size_t(SIZE) * SIZE * 3);
    for (int row = 0; row < SIZE; ++row) {
        const double my = (y * SIZE + row + 0.5) / n;
        const double lat =
            std::atan(std::sinh(3.141592653589793 * (1 - 2 * my))) * 57.29577951308232;
        for (int col = 0; col < SIZE; ++col) {
            const double lon = (x * SIZE + col + 0.5) / n * 360 - 180;
            // Terrarium packs height + 32768 as R·256 + G + B/256. For example, 1500.25 m gives
            // 34268.25, so R 133, G 220, B 64. The upper clamp keeps B at most 254.
            const double packed = std::clamp(field(lat, lon) + 32768, 0.0, 65535.996);
            const auto whole = static_cast<int>(packed);
            samples.push_back(static_cast<std::uint8_t>(whole >> 8));
            samples.push_back(static_cast<std::uint8_t>(whole & 0xff));
            samples.push_back(static_cast<std::uint8_t>((packed - whole) * 256));
        }
    }
    // Every row uses filter 4 (Paeth), in a single IDAT chunk.
    return image_bytes::png_image(SIZE, SIZE, 3, samples, 4);
}

} // namespace tarnik::testing
