#include "interface/logic/hill_db.hpp"

#include "interface/logic/online_peaks.hpp"

namespace tarnik {

namespace {

bool starts_with_gzip_magic(ByteView bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

std::string peak_count(const Panorama& panorama) {
    return std::to_string(panorama.hills.size()) + " peaks";
}

} // namespace

std::string shipped_list_message(const Panorama& panorama) {
    return "Hill database: " + peak_count(panorama);
}

DbLoad load_shipped_list(Panorama& panorama, Result<Bytes> fetched, bool gzipped) {
    const std::string failed = "Hill database failed: ";
    if (!fetched) return {false, failed + fetched.error()};
    if (gzipped) fetched = gunzip(fetched.value());
    if (!fetched) return {false, failed + fetched.error()};
    Status status = load_data_from_bytes(panorama, fetched.value());
    if (!status) return {false, failed + "load: " + status.error()};
    return {true, shipped_list_message(panorama)};
}

DbLoad load_picked_list(Panorama& panorama, Result<Bytes> read, std::string_view file_name) {
    const std::string name(file_name);
    if (!read) return {false, "Failed to read " + name + ": " + read.error()};
    if (starts_with_gzip_magic(read.value())) read = gunzip(read.value());
    if (!read) return {false, read.error()};
    Status status = load_data_from_bytes(panorama, read.value());
    if (!status) return {false, "Database failed: " + status.error()};
    return {true, "Hill database " + name + ": " + peak_count(panorama)};
}

PageState hill_list_loaded(PageState state, Panorama& panorama, DbLoad load) {
    state.db_status = load.message;
    if (!load.loaded) return state;
    state.markers.clear();
    state.track_hills.clear();
    state.peaks.list_line = std::move(load.message);
    return rejoin_online_peaks(std::move(state), panorama);
}

} // namespace tarnik
