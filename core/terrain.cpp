#include "core/terrain.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <minizip/unzip.h>

namespace tarnik {

namespace {

constexpr std::size_t BYTES_3_SECONDS = std::size_t{POSTS_3_SECONDS} * POSTS_3_SECONDS * 2;
constexpr std::size_t BYTES_1_SECOND = std::size_t{POSTS_1_SECOND} * POSTS_1_SECOND * 2;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string wrong_size(std::size_t size) {
    return "wrong size: " + std::to_string(size) + " bytes (a tile has " +
           std::to_string(BYTES_3_SECONDS) + " or " + std::to_string(BYTES_1_SECOND) + ")";
}

// Shares the ownership of `bytes` and points at their first byte.
std::shared_ptr<const std::uint8_t> first_byte(std::shared_ptr<const Bytes> bytes) {
    const std::uint8_t* data = bytes->data();
    return std::shared_ptr<const std::uint8_t>(std::move(bytes), data);
}

// Every third post of each row and column of a 1″ file: the posts of a 3″ tile, still big-endian.
std::shared_ptr<const Bytes> thinned_posts(ByteView one_second) {
    auto thinned = std::make_shared<Bytes>(BYTES_3_SECONDS);
    std::uint8_t* out = thinned->data();
    for (int row = 0; row < POSTS_3_SECONDS; ++row) {
        const std::uint8_t* post = one_second.data() + std::size_t(row) * 3 * POSTS_1_SECOND * 2;
        for (int col = 0; col < POSTS_3_SECONDS; ++col, post += 2 * 3, out += 2) {
            out[0] = post[0];
            out[1] = post[1];
        }
    }
    return thinned;
}

// A tile over the posts of a file (kept, or thinned when 1″) with its block maxima.
Tile tile_from_posts(TileCell cell, std::shared_ptr<const Bytes> file) {
    Tile tile;
    tile.cell = cell;
    const bool one_second = file->size() == BYTES_1_SECOND;
    tile.source_seconds = one_second ? 1 : 3;
    tile.heights = first_byte(one_second ? thinned_posts(*file) : std::move(file));
    const int n = tile.posts = POSTS_3_SECONDS;
    const int cells = n - 1;
    tile.blocks = (cells + TILE_BLOCK - 1) / TILE_BLOCK;
    tile.block_max.assign(std::size_t(tile.blocks) * tile.blocks, VOID_HEIGHT);
    // A block spans posts [b·TILE_BLOCK, b·TILE_BLOCK + TILE_BLOCK]: a post on its edge belongs to
    // the blocks on both sides. Voids are the smallest value, so they never raise a maximum.
    std::vector<std::int16_t> row_max(tile.blocks);
    for (int row = 0; row < n; ++row) {
        const std::size_t row_start = std::size_t(row) * n;
        for (int b = 0; b < tile.blocks; ++b) {
            const int last = std::min(b * TILE_BLOCK + TILE_BLOCK, cells);
            int highest = VOID_HEIGHT;
            for (int col = b * TILE_BLOCK; col <= last; ++col)
                highest = std::max(highest, tile_post(tile, row_start + col));
            row_max[b] = static_cast<std::int16_t>(highest);
        }
        for (int br : {row / TILE_BLOCK, row % TILE_BLOCK == 0 ? row / TILE_BLOCK - 1 : -1}) {
            if (br < 0 || br >= tile.blocks) continue;
            std::int16_t* maxima = tile.block_max.data() + std::size_t(br) * tile.blocks;
            for (int b = 0; b < tile.blocks; ++b)
                maxima[b] = std::max(maxima[b], row_max[b]);
        }
    }
    return tile;
}

Result<Tile> tile_from_hgt(TileCell cell, std::shared_ptr<const Bytes> bytes) {
    if (bytes->size() != BYTES_3_SECONDS && bytes->size() != BYTES_1_SECOND)
        return Error{wrong_size(bytes->size())};
    return tile_from_posts(cell, std::move(bytes));
}

// minizip reads the zip file through these, from memory.
struct MemoryFile {
    ByteView bytes;
    std::size_t position = 0;
};

voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    const std::size_t count = std::min<std::size_t>(size, file->bytes.size() - file->position);
    if (count > 0) std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memory_write(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    const std::size_t size = file->bytes.size();
    std::size_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = file->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = size;
    if (offset > size - base) return -1;
    file->position = base + static_cast<std::size_t>(offset);
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK memory_error(voidpf, voidpf) {
    return 0;
}

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};

Result<Tile> tile_from_zip(TileCell cell, ByteView bytes) {
    MemoryFile file{bytes};
    zlib_filefunc64_def functions{memory_open, memory_read,  memory_write, memory_tell,
                                  memory_seek, memory_close, memory_error, &file};
    std::unique_ptr<void, ZipCloser> zip(unzOpen2_64("", &functions));
    if (!zip) return Error{"not a zip file"};

    int found = 0;
    std::string found_name;
    unz64_file_pos found_position{};
    unz_file_info64 found_info{};
    int status = unzGoToFirstFile(zip.get());
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        char name[512];
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return Error{"damaged zip file"};
        std::string_view entry(name, std::min<std::size_t>(info.size_filename, sizeof name - 1));
        if (ends_with(lower(entry), ".hgt")) {
            if (++found == 1) {
                found_name = std::string(base_name(entry));
                found_info = info;
                unzGetFilePos64(zip.get(), &found_position);
            }
        }
        status = unzGoToNextFile(zip.get());
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) return Error{"damaged zip file"};
    if (found != 1)
        return Error{"a zip file must hold exactly one .hgt tile, this one holds " +
                     std::to_string(found)};
    auto inner = tile_cell_from_name(found_name);
    if (!inner || !(inner.value() == cell))
        return Error{"the zip file holds " + found_name + ", not the tile " + tile_cell_name(cell)};
    if (found_info.uncompressed_size != BYTES_3_SECONDS &&
        found_info.uncompressed_size != BYTES_1_SECOND)
        return Error{wrong_size(found_info.uncompressed_size)};
    if (found_info.flag & 1) return Error{"the tile in the zip file is encrypted"};

    if (unzGoToFilePos64(zip.get(), &found_position) != UNZ_OK ||
        unzOpenCurrentFile(zip.get()) != UNZ_OK)
        return Error{"cannot unpack " + found_name + " from the zip file"};
    auto posts = std::make_shared<Bytes>(found_info.uncompressed_size + 1);
    std::size_t produced = 0;
    int read = 0;
    do {
        const std::size_t want = std::min<std::size_t>(posts->size() - produced, 1u << 20);
        read = unzReadCurrentFile(zip.get(), posts->data() + produced, static_cast<unsigned>(want));
        if (read > 0) produced += static_cast<std::size_t>(read);
    } while (read > 0 && produced < posts->size());
    const int closed = unzCloseCurrentFile(zip.get());
    if (read < 0 || closed != UNZ_OK || produced != found_info.uncompressed_size)
        return Error{"damaged zip file: " + found_name + " does not unpack to its stated size"};
    posts->resize(produced);
    return tile_from_posts(cell, std::move(posts));
}

constexpr double NEAREST = 30.0;         // metres; terrain nearer than this is the eye's own ground
constexpr double MAX_REACH = 1000000.0;  // metres; no ray looks further
constexpr double LONGEST_CHUNK = 7680.0; // metres
constexpr std::size_t MAX_AZIMUTHS = 400000;
constexpr int POSTS_PER_DEGREE = POSTS_3_SECONDS - 1;

// Rays are walked in chunks; a chunk is skipped when a bound on its heights shows that it cannot
// rise above the angle that matters. Chunks grow with the distance (a third of it, from 30 m to
// LONGEST_CHUNK), so that the bound stays tight near the eye. Shared by every ray, built once.
struct RayTable {
    std::vector<double> distance, cos_c, sin_c; // metres from the eye, and the central angle's

    RayTable() {
        for (double d = NEAREST;; d += std::clamp(d / 3, NEAREST, LONGEST_CHUNK)) {
            distance.push_back(d);
            cos_c.push_back(std::cos(d / MEAN_EARTH_RADIUS));
            sin_c.push_back(std::sin(d / MEAN_EARTH_RADIUS));
            if (d >= MAX_REACH) break;
        }
    }
};

const RayTable& ray_table() {
    static const RayTable table;
    return table;
}

constexpr double EQUATORIAL_RADIUS = 6378137.0;
constexpr double POLAR_RADIUS = 6356752.315;

// The eye's constants for elevation angles: those of the panorama's elevation_angle.
struct EyeFrame {
    double sin_lat, cos_lat, lon_deg;
    double r0;         // metres, the eye's distance from the Earth's centre
    double refraction; // radians of refraction per metre of line of sight
};

EyeFrame eye_frame(const TerrainEye& eye) {
    const double k = std::exp(eye.height / -10000.0) * 0.00029 / 1.0381578947368422;
    return EyeFrame{
        std::sin(eye.lat), std::cos(eye.lat), std::remainder(eye.lon / RAD_PER_DEG, 360.0),
        eye.height + radius_at_latitude(eye.lat), k * 0.07610899873257289 / ((k + 1.0) * 2000.0)};
}

// Metres of the straight line of sight to a point at distance r1 from the Earth's centre and
// central angle c.
inline double sight_line(const EyeFrame& eye, double r1, double cos_c) {
    return std::sqrt(eye.r0 * eye.r0 + r1 * r1 - cos_c * (2 * eye.r0) * r1);
}

// A point of a ray: degrees for the tile grid (longitude unwrapped around the eye's) and the
// Earth's radius there.
struct RayPoint {
    double lat_deg, lon_deg, radius;
};

RayPoint ray_point(const EyeFrame& eye, double sin_a, double cos_a, double cos_c, double sin_c) {
    // The great circle from the eye, in a frame that puts the eye at longitude 0.
    const double x = cos_c * eye.cos_lat - sin_c * cos_a * eye.sin_lat;
    const double y = sin_c * sin_a;
    const double z = std::clamp(cos_c * eye.sin_lat + sin_c * cos_a * eye.cos_lat, -1.0, 1.0);
    constexpr double A2 = EQUATORIAL_RADIUS * EQUATORIAL_RADIUS, B2 = POLAR_RADIUS * POLAR_RADIUS;
    return RayPoint{std::asin(z) / RAD_PER_DEG, eye.lon_deg + std::atan2(y, x) / RAD_PER_DEG,
                    EQUATORIAL_RADIUS * POLAR_RADIUS / std::sqrt(A2 * z * z + B2 * (1 - z * z))};
}

// The cell at whole degrees (lat_floor, lon_floor), the longitude taken round the globe.
TileCell cell_at(double lat_floor, double lon_floor) {
    double lon = std::fmod(lon_floor + 180.0, 360.0);
    if (lon < 0) lon += 360.0;
    return TileCell{static_cast<int>(std::clamp(lat_floor, -1000.0, 1000.0)),
                    static_cast<int>(lon) - 180};
}

// The cache's tiles for one walk, with the last few cells remembered so that most lookups never
// reach the cache.
struct TileLookup {
    TileCache& cache;
    TileCell cells[4]{};
    std::shared_ptr<const Tile> tiles[4];
    bool filled[4] = {false, false, false, false};
    int next = 0;

    explicit TileLookup(TileCache& tile_cache) : cache(tile_cache) {}

    const Tile* get(TileCell cell) {
        for (int i = 0; i < 4; ++i)
            if (filled[i] && cells[i] == cell) return tiles[i].get();
        next = (next + 1) % 4;
        cells[next] = cell;
        filled[next] = true;
        tiles[next] = cell.lat >= -90 && cell.lat < 90 ? cached_tile(cache, cell) : nullptr;
        return tiles[next].get();
    }
};

double bilinear(const Tile& tile, double lat_deg, double lon_deg, double lon_floor) {
    const int n = tile.posts;
    const double y = (tile.cell.lat + 1 - lat_deg) * (n - 1);
    const double x = (lon_deg - lon_floor) * (n - 1);
    const int row = std::clamp(static_cast<int>(y), 0, n - 2);
    const int col = std::clamp(static_cast<int>(x), 0, n - 2);
    const double fy = y - row, fx = x - col;
    const std::size_t top = std::size_t(row) * n + col, bottom = top + n;
    const int nw = tile_post(tile, top), ne = tile_post(tile, top + 1);
    const int sw = tile_post(tile, bottom), se = tile_post(tile, bottom + 1);
    if (nw == VOID_HEIGHT || ne == VOID_HEIGHT || sw == VOID_HEIGHT || se == VOID_HEIGHT)
        return std::numeric_limits<double>::quiet_NaN();
    const double upper = nw + (ne - nw) * fx;
    const double lower = sw + (se - sw) * fx;
    return upper + (lower - upper) * fy;
}

double height_at(TileLookup& tiles, double lat_deg, double lon_deg) {
    if (!std::isfinite(lat_deg) || !std::isfinite(lon_deg))
        return std::numeric_limits<double>::quiet_NaN();
    const double lon_floor = std::floor(lon_deg);
    const Tile* tile = tiles.get(cell_at(std::floor(lat_deg), lon_floor));
    return tile ? bilinear(*tile, lat_deg, lon_deg, lon_floor)
                : std::numeric_limits<double>::quiet_NaN();
}

// The post on grid line `row` (latitude row / POSTS_PER_DEGREE degrees) and `col` (longitude,
// likewise, unwrapped): read from the tile whose south or west edge or inside holds it.
int post_at(TileLookup& tiles, double row, double col) {
    const double cell_lat = std::floor(row / POSTS_PER_DEGREE);
    const double cell_lon = std::floor(col / POSTS_PER_DEGREE);
    const Tile* tile = tiles.get(cell_at(cell_lat, cell_lon));
    if (!tile) return VOID_HEIGHT;
    const auto r = static_cast<std::size_t>(POSTS_PER_DEGREE - (row - cell_lat * POSTS_PER_DEGREE));
    const auto c = static_cast<std::size_t>(col - cell_lon * POSTS_PER_DEGREE);
    return tile_post(*tile, r * std::size_t(tile->posts) + c);
}

// Height where a grid line is crossed: linear between the two posts on the line.
double height_between(int a, int b, double fraction) {
    if (a == VOID_HEIGHT || b == VOID_HEIGHT) return std::numeric_limits<double>::quiet_NaN();
    return a + (b - a) * fraction;
}

// The highest known post that a height interpolated inside the box [lat0, lat1] × [lon0, lon1]
// (degrees) can come from; VOID_HEIGHT when the box holds no known post.
int highest_in_box(TileLookup& tiles, double lat0, double lat1, double lon0, double lon1) {
    int highest = VOID_HEIGHT;
    for (double cell_lat = std::floor(lat0); cell_lat <= lat1; ++cell_lat) {
        for (double cell_lon = std::floor(lon0); cell_lon <= lon1; ++cell_lon) {
            const Tile* tile = tiles.get(cell_at(cell_lat, cell_lon));
            if (!tile) continue;
            const int cells = tile->posts - 1;
            auto index = [&](double v) {
                return std::clamp(static_cast<int>(v * cells), 0, cells - 1);
            };
            const int row0 = index(cell_lat + 1 - std::min(lat1, cell_lat + 1)) / TILE_BLOCK;
            const int row1 = index(cell_lat + 1 - std::max(lat0, cell_lat)) / TILE_BLOCK;
            const int col0 = index(std::max(lon0, cell_lon) - cell_lon) / TILE_BLOCK;
            const int col1 = index(std::min(lon1, cell_lon + 1) - cell_lon) / TILE_BLOCK;
            for (int row = row0; row <= row1; ++row) {
                const std::int16_t* maxima =
                    tile->block_max.data() + std::size_t(row) * tile->blocks;
                for (int col = col0; col <= col1; ++col)
                    highest = std::max<int>(highest, maxima[col]);
            }
        }
    }
    return highest;
}

// One chunk of a ray between two distances of the ray table, and the most its angles can reach.
struct Chunk {
    std::size_t j;        // the ray table's index of its near end
    RayPoint near, far;   // its ends
    double bound = 0;     // radians: no crossing in it rises higher
    double longest_sight; // metres: no line of sight to it is longer
};

// A crossing of a ray with a line between posts that may be the highest of its chunk.
struct Candidate {
    double distance; // metres along the ground from the eye
    double height;   // metres
    double rise;     // cos c · r1 - r0: the numerator of the geometric angle's tangent
    double run;      // sin c · r1: its denominator, positive
    double sight;    // metres of the line of sight to it
};

// The highest crossing of a chunk with the lines between posts.
struct Crossing {
    double distance = 0; // metres along the ground from the eye
    double angle = -std::numeric_limits<double>::infinity();
    double height = 0; // metres
};

// The largest tangent of the geometric angle to a point at distance r from the Earth's centre
// whose central angle lies between c0 and c1 (given by their cosines and sines). The angle,
// atan((cos c · r - r0) / (sin c · r)), grows with r; along c it rises up to the line of sight that
// grazes the sphere of radius r (cos c = r / r0) and falls after it, so its largest value is at
// that grazing point when it lies between c0 and c1, else at one of them.
double steepest_tangent(const EyeFrame& eye, double cos0, double sin0, double cos1, double sin1,
                        double r) {
    const double grazing = r / eye.r0;
    if (cos1 <= grazing && grazing <= cos0) return -std::sqrt(eye.r0 * eye.r0 - r * r) / r;
    return std::max((cos0 * r - eye.r0) / (sin0 * r), (cos1 * r - eye.r0) / (sin1 * r));
}

// The most the angle of a point at most r metres from the Earth's centre can reach between the
// central angles c0 and c1 > c0, and the longest line of sight to it there.
std::pair<double, double> angle_bound(const EyeFrame& eye, double cos0, double sin0, double cos1,
                                      double sin1, double r) {
    const double q = steepest_tangent(eye, cos0, sin0, cos1, sin1, r);
    const double longest = sight_line(eye, r, cos1);
    return {std::atan(q) + eye.refraction * longest, longest};
}

// Cosine and sine of the central angle of `distance` metres along the ground. The central angle
// is below 0.16 rad: four terms of each series are exact to 1e-11.
std::pair<double, double> central_angle(double distance) {
    const double c = distance / MEAN_EARTH_RADIUS, c2 = c * c;
    return {1 - c2 / 2 * (1 - c2 / 12 * (1 - c2 / 30)),
            c * (1 - c2 / 6 * (1 - c2 / 20 * (1 - c2 / 42)))};
}

// Chunks longer than PIECE are bounded in up to PIECES pieces before their crossings are looked at.
constexpr int PIECES = 8;
constexpr double PIECE = LONGEST_CHUNK / PIECES; // metres

// The highest crossing of the chunk whose angle exceeds `threshold`, if any (else the angle is
// minus infinity). Along a ray the interpolated surface has its corners on the lines between
// posts, so the crossings carry the ridges and summits the ray passes over. `found` is room for
// the candidates, reused from chunk to chunk.
Crossing highest_crossing(TileLookup& tiles, const EyeFrame& eye, const RayTable& table,
                          const Chunk& chunk, double limit, double threshold,
                          std::vector<Candidate>& found) {
    const RayPoint& a = chunk.near;
    const RayPoint& stop = chunk.far;
    const double d0 = table.distance[chunk.j], d1 = table.distance[chunk.j + 1];
    // Within a chunk the ray is taken as straight in degrees.
    auto lat_at = [&](double t) { return a.lat_deg + (stop.lat_deg - a.lat_deg) * t; };
    auto lon_at = [&](double t) { return a.lon_deg + (stop.lon_deg - a.lon_deg) * t; };
    auto radius_at = [&](double t) { return a.radius + (stop.radius - a.radius) * t; };
    const double lat0 = std::min(a.lat_deg, stop.lat_deg), lat1 = std::max(a.lat_deg, stop.lat_deg);
    const double lon0 = std::min(a.lon_deg, stop.lon_deg), lon1 = std::max(a.lon_deg, stop.lon_deg);
    // Most chunks lie inside one tile: read its posts directly.
    const double cell_lat = std::floor(lat0), cell_lon = std::floor(lon0);
    const Tile* single = lat1 < cell_lat + 1 && lon1 < cell_lon + 1
                             ? tiles.get(cell_at(cell_lat, cell_lon))
                             : nullptr;
    const double north_row = (cell_lat + 1) * POSTS_PER_DEGREE;
    const double west_col = cell_lon * POSTS_PER_DEGREE;
    auto post = [&](double row, double col) -> int {
        if (!single) return post_at(tiles, row, col);
        const auto index = static_cast<std::size_t>(north_row - row) * POSTS_3_SECONDS +
                           static_cast<std::size_t>(col - west_col);
        return tile_post(*single, index);
    };
    // A crossing can only matter when the tangent of its geometric angle exceeds that of the
    // highest angle known (at first the threshold) less the chunk's largest refraction: tested
    // first, without an arc tangent. The angle itself is taken afterwards, of the few crossings
    // that can be the highest.
    double floor_angle = threshold;
    auto tangent_floor = [&] {
        return std::isinf(floor_angle)
                   ? floor_angle
                   : std::tan(floor_angle - eye.refraction * chunk.longest_sight);
    };
    double q_floor = tangent_floor();
    found.clear();
    auto consider = [&](double t, double h) {
        const double s = d0 + (d1 - d0) * t;
        if (std::isnan(h) || s > limit) return;
        const auto [cos_c, sin_c] = central_angle(s);
        const double r1 = h + radius_at(t);
        const double rise = cos_c * r1 - eye.r0, run = sin_c * r1;
        if (rise > q_floor * run) found.push_back({s, h, rise, run, sight_line(eye, r1, cos_c)});
    };
    // Crossings of rows (lines of latitude), then of columns (lines of longitude), between t0 and
    // t1 along the chunk; one on the border of two pieces is looked at in both.
    auto cross_lines = [&](double t0, double t1) {
        if (stop.lat_deg != a.lat_deg) {
            const double first = std::ceil(std::min(lat_at(t0), lat_at(t1)) * POSTS_PER_DEGREE);
            const double last = std::max(lat_at(t0), lat_at(t1)) * POSTS_PER_DEGREE;
            for (double row = first; row <= last; ++row) {
                const double t = (row / POSTS_PER_DEGREE - a.lat_deg) / (stop.lat_deg - a.lat_deg);
                const double col = lon_at(t) * POSTS_PER_DEGREE;
                const double west = std::floor(col);
                consider(t, height_between(post(row, west), post(row, west + 1), col - west));
            }
        }
        if (stop.lon_deg != a.lon_deg) {
            const double first = std::ceil(std::min(lon_at(t0), lon_at(t1)) * POSTS_PER_DEGREE);
            const double last = std::max(lon_at(t0), lon_at(t1)) * POSTS_PER_DEGREE;
            for (double col = first; col <= last; ++col) {
                const double t = (col / POSTS_PER_DEGREE - a.lon_deg) / (stop.lon_deg - a.lon_deg);
                const double row = lat_at(t) * POSTS_PER_DEGREE;
                const double south = std::floor(row);
                consider(t,
                         height_between(post(south + 1, col), post(south, col), 1 - (row - south)));
            }
        }
    };
    // The angle is the arc tangent of rise / run plus the refraction along the line of sight.
    auto angle_of = [&](const Candidate& candidate) {
        return std::atan(candidate.rise / candidate.run) + eye.refraction * candidate.sight;
    };
    auto steepest_of = [&](std::size_t from) {
        const Candidate* steepest = &found[from];
        for (std::size_t i = from + 1; i < found.size(); ++i)
            if (found[i].rise * steepest->run > steepest->rise * found[i].run) steepest = &found[i];
        return steepest;
    };

    // The ray's last point, where the corner of the surface that follows is not reached.
    if (d1 > limit) {
        const double t = (limit - d0) / (d1 - d0);
        consider(t, height_at(tiles, lat_at(t), lon_at(t)));
    }
    const int pieces = std::clamp(static_cast<int>(std::ceil((d1 - d0) / PIECE)), 1, PIECES);
    if (pieces == 1) {
        cross_lines(0, 1);
    } else {
        // A long chunk is looked at piece by piece, from the piece that could rise highest down,
        // until no piece left could rise above the highest crossing found: over terrain rising
        // away from the eye only the farthest piece is looked at.
        struct Piece {
            double t0, t1, bound; // its part of the chunk, and the most its angles can reach
            bool looked = false;  // its crossings were looked at
        };
        std::array<Piece, PIECES> bounds{};
        int bounded = 0;
        for (int i = 0; i < pieces; ++i) {
            const double t0 = double(i) / pieces, t1 = double(i + 1) / pieces;
            const int highest = highest_in_box(
                tiles, std::min(lat_at(t0), lat_at(t1)), std::max(lat_at(t0), lat_at(t1)),
                std::min(lon_at(t0), lon_at(t1)), std::max(lon_at(t0), lon_at(t1)));
            if (highest == VOID_HEIGHT) continue;
            const auto [cos0, sin0] = central_angle(d0 + (d1 - d0) * t0);
            const auto [cos1, sin1] = central_angle(d0 + (d1 - d0) * t1);
            const double r = highest + std::max(radius_at(t0), radius_at(t1));
            bounds[bounded++] = Piece{t0, t1, angle_bound(eye, cos0, sin0, cos1, sin1, r).first};
        }
        for (;;) {
            Piece* next = nullptr;
            for (int i = 0; i < bounded; ++i)
                if (!bounds[i].looked && (!next || bounds[i].bound > next->bound))
                    next = &bounds[i];
            if (!next || !(next->bound > floor_angle)) break;
            next->looked = true;
            const std::size_t before = found.size();
            cross_lines(next->t0, next->t1);
            if (found.size() == before) continue;
            floor_angle = std::max(floor_angle, angle_of(*steepest_of(before)));
            q_floor = tangent_floor();
        }
    }
    Crossing highest;
    if (found.empty()) return highest;

    // Only the crossings whose tangent comes within the chunk's spread of refraction of the
    // steepest can be the highest.
    const Candidate* steepest = steepest_of(0);
    double longest = 0;
    for (const Candidate& candidate : found)
        longest = std::max(longest, candidate.sight);
    highest = Crossing{steepest->distance, angle_of(*steepest), steepest->height};
    const double cut = highest.angle - eye.refraction * longest;
    const double q_cut = cut > -1.5 ? std::tan(cut) : -std::numeric_limits<double>::infinity();
    for (const Candidate& candidate : found) {
        if (&candidate == steepest || !(candidate.rise > q_cut * candidate.run)) continue;
        if (const double angle = angle_of(candidate); angle > highest.angle)
            highest = Crossing{candidate.distance, angle, candidate.height};
    }
    if (!(highest.angle > threshold)) highest.angle = -std::numeric_limits<double>::infinity();
    return highest;
}

// The order in which a ray's chunks are walked.
enum class WalkOrder {
    // Outwards: a test that stops at the first crossing above a fixed threshold stops early,
    // having looked at the short chunks near the eye.
    nearest_first,
    // From the chunk whose posts could rise highest down, and no further once none left could
    // rise above the threshold: the highest terrain is usually found in the first few. Over a
    // plain seen from above, where every crossing out to the visible horizon rises above the
    // nearer ones, walking outwards would look at every crossing.
    highest_first,
};

// Walks the ray at azimuth `alph` from NEAREST out to `limit` metres and calls visit(distance,
// elevation angle, height) with the highest crossing of a chunk whose angle exceeds `threshold`
// (which visit may raise). Chunks whose posts cannot reach `threshold` are skipped. Stops when
// visit returns true, and returns whether it did.
template <class Visit>
bool walk_ray(TileLookup& tiles, const EyeFrame& eye, double alph, double limit,
              const double& threshold, WalkOrder order, Visit visit) {
    if (!std::isfinite(eye.r0) || !std::isfinite(eye.lon_deg) || !std::isfinite(alph)) return false;
    const RayTable& table = ray_table();
    const double sin_a = std::sin(alph), cos_a = std::cos(alph);
    std::vector<Chunk> chunks;
    std::vector<Candidate> found;
    auto walk = [&](const Chunk& chunk) {
        const Crossing highest =
            highest_crossing(tiles, eye, table, chunk, limit, threshold, found);
        return highest.angle > threshold && visit(highest.distance, highest.angle, highest.height);
    };
    RayPoint start = ray_point(eye, sin_a, cos_a, table.cos_c[0], table.sin_c[0]);
    for (std::size_t j = 0; j + 1 < table.distance.size() && table.distance[j] <= limit; ++j) {
        const RayPoint stop = ray_point(eye, sin_a, cos_a, table.cos_c[j + 1], table.sin_c[j + 1]);
        const RayPoint near = start;
        start = stop;
        const int highest = highest_in_box(
            tiles, std::min(near.lat_deg, stop.lat_deg), std::max(near.lat_deg, stop.lat_deg),
            std::min(near.lon_deg, stop.lon_deg), std::max(near.lon_deg, stop.lon_deg));
        if (highest == VOID_HEIGHT) continue;
        const auto [bound, longest] =
            angle_bound(eye, table.cos_c[j], table.sin_c[j], table.cos_c[j + 1], table.sin_c[j + 1],
                        highest + std::max(near.radius, stop.radius));
        if (!(bound > threshold)) continue;
        const Chunk chunk{j, near, stop, bound, longest};
        if (order == WalkOrder::highest_first)
            chunks.push_back(chunk);
        else if (walk(chunk))
            return true;
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& x, const Chunk& y) { return x.bound > y.bound; });
    for (const Chunk& chunk : chunks) {
        if (!(chunk.bound > threshold)) break;
        if (walk(chunk)) return true;
    }
    return false;
}

} // namespace

std::string tile_cell_name(TileCell cell) {
    char text[32];
    std::snprintf(text, sizeof text, "%c%02d%c%03d", cell.lat < 0 ? 'S' : 'N', std::abs(cell.lat),
                  cell.lon < 0 ? 'W' : 'E', std::abs(cell.lon));
    return text;
}

Result<TileCell> tile_cell_from_name(std::string_view file_name) {
    const std::string name = lower(base_name(file_name));
    auto digits = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
            value = value * 10 + (name[i] - '0');
        }
        return value;
    };
    const Error not_a_cell{"the name does not name a tile cell (like N45E007.hgt)"};
    if (name.size() < 9 || (name[0] != 'n' && name[0] != 's') ||
        (name[3] != 'e' && name[3] != 'w') || name[7] != '.')
        return not_a_cell;
    const int lat = digits(1, 2), lon = digits(4, 3);
    const int south = name[0] == 's' ? -lat : lat;
    const int west = name[3] == 'w' ? -lon : lon;
    if (lat < 0 || lon < 0 || south < -90 || south > 89 || west < -180 || west > 179)
        return not_a_cell;
    return TileCell{south, west};
}

Result<Tile> read_tile(std::string_view file_name, std::shared_ptr<const Bytes> bytes) {
    auto cell = tile_cell_from_name(file_name);
    if (!cell) return Error{cell.error()};
    const std::string name = lower(base_name(file_name));
    if (ends_with(name, ".hgt")) return tile_from_hgt(cell.value(), std::move(bytes));
    if (ends_with(name, ".hgt.gz")) {
        auto unpacked = gunzip(*bytes, BYTES_1_SECOND);
        if (!unpacked) return Error{unpacked.error()};
        return tile_from_hgt(cell.value(),
                             std::make_shared<const Bytes>(std::move(unpacked.value())));
    }
    if (ends_with(name, ".zip")) return tile_from_zip(cell.value(), *bytes);
    return Error{"not a tile file: the name must end in .hgt, .hgt.gz or .zip"};
}

Result<Tile> read_tile(std::string_view file_name, ByteView bytes) {
    return read_tile(file_name, std::make_shared<const Bytes>(bytes.begin(), bytes.end()));
}

std::size_t tile_memory(const Tile& tile) {
    const std::size_t posts =
        tile.heights.use_count() > 1 ? 0 : std::size_t(tile.posts) * tile.posts * 2;
    return sizeof(Tile) + posts + tile.block_max.size() * sizeof(std::int16_t);
}

Result<TileSource> memory_tile_source(std::vector<TileFile> files) {
    auto by_cell = std::make_shared<std::map<std::pair<int, int>, TileFile>>();
    for (TileFile& file : files) {
        auto cell = tile_cell_from_name(file.name);
        if (!cell) return Error{file.name + ": " + cell.error()};
        auto [place, added] =
            by_cell->try_emplace({cell.value().lat, cell.value().lon}, std::move(file));
        if (!added)
            return Error{"two files for the tile " + tile_cell_name(cell.value()) + ": " +
                         place->second.name + " and " + file.name};
    }
    return TileSource([by_cell](TileCell cell) -> Result<std::optional<Tile>> {
        auto it = by_cell->find({cell.lat, cell.lon});
        if (it == by_cell->end()) return std::optional<Tile>{};
        // The tile reads its posts from the file held here.
        auto tile =
            read_tile(it->second.name, std::shared_ptr<const Bytes>(by_cell, &it->second.bytes));
        if (!tile) return Error{it->second.name + ": " + tile.error()};
        return std::optional<Tile>{std::move(tile.value())};
    });
}

std::shared_ptr<const Tile> cached_tile(TileCache& cache, TileCell cell) {
    ++cache.clock;
    for (TileCache::Entry& entry : cache.entries) {
        if (entry.cell == cell) {
            entry.last_use = cache.clock;
            return entry.tile;
        }
    }
    std::shared_ptr<const Tile> tile;
    if (cache.source) {
        auto read = cache.source(cell);
        if (!read) {
            cache.problems.push_back(read.error());
        } else if (read.value()) {
            ++cache.reads;
            if (read.value()->cell == cell)
                tile = std::make_shared<const Tile>(std::move(*read.value()));
            else
                cache.problems.push_back(tile_cell_name(read.value()->cell) +
                                         ": given for the tile " + tile_cell_name(cell));
        }
    }
    const std::size_t size = tile ? tile_memory(*tile) : 0;
    while (cache.bytes + size > cache.max_bytes) {
        auto oldest = cache.entries.end();
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (it->tile && (oldest == cache.entries.end() || it->last_use < oldest->last_use))
                oldest = it;
        if (oldest == cache.entries.end()) break;
        cache.bytes -= oldest->bytes;
        cache.entries.erase(oldest);
    }
    cache.entries.push_back(TileCache::Entry{cell, tile, size, cache.clock});
    cache.bytes += size;
    cache.peak_bytes = std::max(cache.peak_bytes, cache.bytes);
    return tile;
}

double terrain_height(TileCache& cache, double lat, double lon) {
    TileLookup tiles{cache};
    return height_at(tiles, lat / RAD_PER_DEG, lon / RAD_PER_DEG);
}

TerrainEye terrain_eye(TileCache& cache, double lat, double lon, double height) {
    TerrainEye eye{lat, lon, height, terrain_height(cache, lat, lon), false};
    if (eye.ground > height) {
        eye.height = eye.ground + EYE_ABOVE_GROUND;
        eye.lifted = true;
    }
    return eye;
}

bool terrain_hides(TileCache& cache, const TerrainEye& eye, const Hill& hill) {
    const double limit = hill.dist * MEAN_EARTH_RADIUS - SUMMIT_MARGIN;
    const double threshold =
        elevation_angle(eye.lat, eye.height, hill.lat, hill.height, hill.dist) + TERRAIN_TOLERANCE;
    if (!(limit >= NEAREST) || std::isnan(threshold) || !std::isfinite(hill.alph)) return false;
    TileLookup tiles{cache};
    return walk_ray(tiles, eye_frame(eye), hill.alph, std::min(limit, MAX_REACH), threshold,
                    WalkOrder::nearest_first, [](double, double, double) { return true; });
}

std::vector<HorizonPoint> compute_horizon(TileCache& cache, const TerrainEye& eye,
                                          const HorizonSpan& span) {
    std::vector<HorizonPoint> points;
    if (!(span.step > 0) || !std::isfinite(span.from) || !std::isfinite(span.to)) return points;
    double width = std::fmod(span.to - span.from, TWO_PI);
    if (width <= 0) width += TWO_PI;
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::ceil(width / span.step)), MAX_AZIMUTHS);
    const double limit = std::clamp(span.max_distance, 0.0, MAX_REACH);
    const EyeFrame frame = eye_frame(eye);
    TileLookup tiles{cache};
    points.reserve(count);
    constexpr double UNKNOWN = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = 0; k < count; ++k) {
        const double alph =
            std::fmod(std::fmod(span.from + double(k) * span.step, TWO_PI) + TWO_PI, TWO_PI);
        HorizonPoint point{alph, UNKNOWN, UNKNOWN, UNKNOWN};
        double highest = -std::numeric_limits<double>::infinity();
        walk_ray(tiles, frame, alph, limit, highest, WalkOrder::highest_first,
                 [&](double distance, double angle, double h) {
                     highest = angle;
                     point.elev = angle;
                     point.distance = distance;
                     point.height = h;
                     return false;
                 });
        points.push_back(point);
    }
    return points;
}

} // namespace tarnik
