// Summits as an answer brings them: arbitrary names and `ele` tags (records cut at 0x1E, name and
// tag at 0x1F, positions made from the bytes), read, joined to a small list and taken out again,
// which must leave the list exactly as it was.

#include "core/fetched_summits.hpp"
#include "core/numbers.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<SummitRecord> records;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\x1E', at), text.size());
        const std::string_view record = text.substr(at, end - at);
        const std::size_t split = std::min(record.find('\x1F'), record.size());
        // Crowded around the list's summits, so that the merge rule is met often.
        const double spread = static_cast<double>(record.size() % 17) * 0.0003;
        records.push_back({46 + spread, 7 + spread * (at % 3), std::string(record.substr(0, split)),
                           std::string(record.substr(std::min(split + 1, record.size())))});
        at = end + 1;
    }
    const FetchedSummits fetched = summits_from_records(records);
    for (const Hill& hill : fetched.hills)
        if (!(hill.height >= -500 && hill.height <= 9000)) std::abort();

    Panorama pano;
    pano.view_lat = 46 * RAD_PER_DEG;
    pano.view_lon = 7 * RAD_PER_DEG;
    pano.view_height = 1500;
    for (int i = 0; i < 8; ++i) {
        Hill hill;
        hill.lat = (46 + i * 0.0009) * RAD_PER_DEG;
        hill.lon = (7 + i * 0.0006) * RAD_PER_DEG;
        hill.height = 2000 + i * 40;
        hill.name = "L";
        pano.hills.push_back(hill);
    }
    mark_duplicates(pano.hills);
    const std::vector<Hill> list = pano.hills;
    add_fetched_summits(pano, fetched.hills);
    remove_fetched_summits(pano);
    if (pano.hills.size() != list.size()) std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (pano.hills[i].lat != list[i].lat || pano.hills[i].height != list[i].height ||
            (pano.hills[i].flags & DUPLICATE) != (list[i].flags & DUPLICATE))
            std::abort();
    }
    return 0;
}
