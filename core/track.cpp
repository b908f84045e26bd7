#include "core/track.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/timestamps.hpp"

#include <cmath>
// Our expat builds (Debian's, and the WebAssembly one from its sources) carry DTD support, and
// with it the entity-expansion limits; their setters are declared only under this macro.
#define XML_DTD 1
#include <expat.h>
#include <fmt/compile.h>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace tarnik {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Entity expansion beyond this many bytes must stay within expat's amplification limit (100x by
// default). Real GPX files expand no entities of their own, so this is far above their needs.
constexpr unsigned long long ENTITY_EXPANSION_THRESHOLD = 1024 * 1024;

// Everything after the first ":", so that prefixed names read like unprefixed ones.
std::string_view local_name(const char* name) {
    std::string_view text(name);
    auto colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// A point as read: degrees, metres (NaN without <ele>), seconds since 1970 (NaN without <time>).
struct ReadPoint {
    double lat = NaN;
    double lon = NaN;
    double ele = NaN;
    double time = NaN;
};

// Metres along the ground between two successive points, on the plane tangent between them:
// within a part in ten thousand of the great circle for steps under 100 km, and cheaper, since a
// long track has hundreds of thousands of steps.
double step_length(const ReadPoint& a, const ReadPoint& b) {
    const double north = (b.lat - a.lat) * RAD_PER_DEG;
    const double east = normalise_angle((b.lon - a.lon) * RAD_PER_DEG) *
                        std::cos((a.lat + b.lat) / 2 * RAD_PER_DEG);
    return MEAN_EARTH_RADIUS * std::sqrt(north * north + east * east);
}

// Which text of the current point is being read.
enum class Reading { nothing, ele, time };

// The state of one pass over the document, driven by expat's callbacks.
struct GpxReader {
    XML_Parser parser = nullptr;
    std::string_view text; // the whole document, to tell <a/> from <a></a>
    std::vector<ReadPoint> points;
    std::size_t depth = 0;
    ReadPoint current;
    bool in_point = false;
    std::size_t point_depth = 0;
    Reading reading = Reading::nothing;
    bool in_cdata = false;
    bool closing_empty = false; // the next end event belongs to an empty element
    std::string pending_text;   // character data since the last markup event

    void store(const ReadPoint& point) {
        // Infinite coordinates would poison every angle derived from them, as NaN would.
        if (!std::isfinite(point.lat) || !std::isfinite(point.lon)) return;
        if (!points.empty() && points.back().lat == point.lat && points.back().lon == point.lon)
            return;
        points.push_back(point);
    }

    // Ends a text node: expat delivers one node in pieces, split at entity and character
    // references and buffer ends.
    void end_text() {
        if (reading == Reading::ele && !pending_text.empty()) {
            auto value = parse_f64(trim(pending_text));
            if (value && std::isfinite(*value)) current.ele = *value;
        } else if (reading == Reading::time && !pending_text.empty()) {
            if (auto value = parse_gpx_time(pending_text)) current.time = *value;
        }
        pending_text.clear();
    }

    // Whether the start tag being reported is written <name .../>. Elements that come out of an
    // internal entity have no bytes of their own in the document and count as not empty.
    bool start_tag_is_empty() const {
        XML_Index index = XML_GetCurrentByteIndex(parser);
        int count = XML_GetCurrentByteCount(parser);
        if (index < 0 || count < 2) return false;
        auto offset = static_cast<std::size_t>(index);
        auto length = static_cast<std::size_t>(count);
        if (offset + length > text.size()) return false;
        return text.substr(offset, length).ends_with("/>");
    }

    void on_start(const char* name, const char** attributes) {
        end_text();
        std::string_view local = local_name(name);
        if (start_tag_is_empty()) {
            closing_empty = true;
            if (local == "trkpt") {
                auto [lat, lon] = read_latlon(attributes);
                store({lat, lon});
            }
            return;
        }
        if (local == "trkpt") {
            auto [lat, lon] = read_latlon(attributes);
            current = {lat, lon};
            in_point = true;
            point_depth = depth + 1;
        } else if (local == "ele" || local == "time") {
            // Only the point's own children: <extensions> may hold elements of the same names.
            const bool own = in_point && depth == point_depth;
            reading = !own ? Reading::nothing : local == "ele" ? Reading::ele : Reading::time;
            if (reading == Reading::ele) current.ele = NaN;
            if (reading == Reading::time) current.time = NaN;
        }
        ++depth;
    }

    void on_end(const char* name) {
        end_text();
        if (closing_empty) {
            closing_empty = false;
            return;
        }
        if (depth > 0) --depth;
        std::string_view local = local_name(name);
        if (local == "ele" || local == "time") {
            reading = Reading::nothing;
        } else if (local == "trkpt") {
            in_point = false;
            store(current);
        }
    }

    void on_text(const char* data, int length) {
        if (in_cdata || reading == Reading::nothing) return;
        pending_text.append(data, static_cast<std::size_t>(length));
    }
};

GpxReader& reader_of(void* user_data) {
    return *static_cast<GpxReader*>(user_data);
}

void XMLCALL start_element(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    reader_of(user_data).on_start(name, attributes);
}

void XMLCALL end_element(void* user_data, const XML_Char* name) {
    reader_of(user_data).on_end(name);
}

void XMLCALL character_data(void* user_data, const XML_Char* data, int length) {
    reader_of(user_data).on_text(data, length);
}

void XMLCALL comment(void* user_data, const XML_Char*) {
    reader_of(user_data).end_text();
}

void XMLCALL processing_instruction(void* user_data, const XML_Char*, const XML_Char*) {
    reader_of(user_data).end_text();
}

void XMLCALL start_cdata(void* user_data) {
    GpxReader& reader = reader_of(user_data);
    reader.end_text();
    reader.in_cdata = true;
}

void XMLCALL end_cdata(void* user_data) {
    reader_of(user_data).in_cdata = false;
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

std::pair<double, double> read_latlon(const char* const* attributes) {
    double lat = NaN;
    double lon = NaN;
    for (const char* const* attribute = attributes; attribute[0] && attribute[1]; attribute += 2) {
        std::string_view name = local_name(attribute[0]);
        if (name != "lat" && name != "lon") continue;
        double value = parse_f64(trim(attribute[1])).value_or(NaN);
        (name == "lat" ? lat : lon) = value;
    }
    return {lat, lon};
}

Status check_gpx_size(std::uint64_t size) {
    if (size > MAX_GPX_BYTES)
        return Error{fmt::format(FMT_COMPILE("file too large ({} bytes)"), size)};
    return success();
}

Result<std::vector<TrackPoint>> read_gpx_track(ByteView bytes) {
    if (auto size = check_gpx_size(bytes.size()); !size) return Error{size.error()};
    const std::string text =
        utf8_lossy({reinterpret_cast<const char*>(bytes.data()), bytes.size()});

    // The text is UTF-8 now whatever its declaration says.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return Error{"out of memory"};
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(),
                                                            ENTITY_EXPANSION_THRESHOLD);
    // The salt against hash flooding comes from the standard library: expat's own source of
    // entropy reads /dev/urandom, which the WebAssembly module (without a file system) lacks.
    // Expat makes its own salt when given 0.
    unsigned long salt = std::random_device{}();
    XML_SetHashSalt(parser.get(), salt != 0 ? salt : 1);
    GpxReader reader;
    reader.parser = parser.get();
    reader.text = text;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), start_element, end_element);
    XML_SetCharacterDataHandler(parser.get(), character_data);
    XML_SetCommentHandler(parser.get(), comment);
    XML_SetProcessingInstructionHandler(parser.get(), processing_instruction);
    XML_SetCdataSectionHandler(parser.get(), start_cdata, end_cdata);

    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        return Error{fmt::format(FMT_COMPILE("{} at line {}, column {}"),
                                 XML_ErrorString(XML_GetErrorCode(parser.get())),
                                 XML_GetCurrentLineNumber(parser.get()),
                                 XML_GetCurrentColumnNumber(parser.get()) + 1)};
    }
    if (reader.points.empty()) return Error{"no track points"};

    const std::size_t count = reader.points.size();
    const std::size_t step = (count + MAX_TRACK_POINTS - 1) / MAX_TRACK_POINTS;
    std::vector<TrackPoint> kept;
    kept.reserve((count + step - 1) / step);
    double along = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ReadPoint& point = reader.points[i];
        if (i > 0) along += step_length(reader.points[i - 1], point);
        if (i % step != 0) continue;
        kept.push_back(TrackPoint{point.lat * RAD_PER_DEG, point.lon * RAD_PER_DEG, point.ele,
                                  point.time, along});
    }
    return kept;
}

std::vector<Hill> track_hills(std::span<const TrackPoint> points) {
    std::vector<Hill> hills;
    hills.reserve(points.size());
    for (const TrackPoint& point : points) {
        Hill hill;
        hill.name = "track";
        hill.lat = point.lat;
        hill.lon = point.lon;
        hill.height = std::isnan(point.height) ? 0 : point.height;
        hill.flags = TRACK_POINT;
        hills.push_back(std::move(hill));
    }
    return hills;
}

Result<std::vector<Hill>> load_gpx_from_bytes(ByteView bytes) {
    Result<std::vector<TrackPoint>> points = read_gpx_track(bytes);
    if (!points) return Error{points.error()};
    return track_hills(points.value());
}

} // namespace tarnik
