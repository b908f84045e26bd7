/*
 * Unpacks and loads peak-list bytes into the panorama and words the outcome as a DbLoad, which
 * hill_list_loaded then applies to the page state. Each failure returns early with loaded false
 * and a message naming the failed step. Only a successful load bumps hills_version, clears the
 * markers and the track, and rejoins the online peaks.
 */
#include "interface/logic/hill_db.hpp"

#include "core/numbers.hpp"
#include "interface/logic/online_peaks.hpp"

namespace tarnik {

namespace {

bool starts_with_gzip_magic(ByteView bytes) {
    // Content of fewer than two bytes never counts as gzip.
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

std::string peak_count(const Panorama& panorama) {
    return counted(panorama.hills.size(), "peak", "peaks");
}

DbLoad not_loaded(std::string message) {
    return {false, std::move(message), {}};
}

std::string skipped_lines_line(std::string_view list_name, std::size_t skipped) {
    // With nothing skipped the console line is empty, and hill_list_loaded then leaves it out of
    // the console.
    if (skipped == 0) return {};
    return std::string(list_name) + ": skipped " + std::to_string(skipped) +
           (skipped == 1 ? " line that is" : " lines that are") + " not a peak record";
}

} // namespace

std::string shipped_list_message(const Panorama& panorama) {
    return "Hill database: " + peak_count(panorama);
}

DbLoad load_shipped_list(Panorama& panorama, Result<Bytes> fetched, bool gzipped) {
    const std::string failed = "Hill database failed: ";
    if (!fetched) return not_loaded(failed + fetched.error());
    // The result is reassigned in place, so the next check catches a gunzip error just as the
    // first caught a fetch error.
    if (gzipped) fetched = gunzip(fetched.value());
    if (!fetched) return not_loaded(failed + fetched.error());
    auto skipped = load_data_from_bytes(panorama, fetched.value());
    if (!skipped) return not_loaded(failed + "load: " + skipped.error());
    return {true, shipped_list_message(panorama),
            skipped_lines_line(gzipped ? SHIPPED_LIST_GZ : SHIPPED_LIST_PLAIN, skipped.value())};
}

DbLoad load_picked_list(Panorama& panorama, Result<Bytes> read, std::string_view file_name) {
    const std::string name(file_name);
    if (!read) return not_loaded("Failed to read " + name + ": " + read.error());
    if (starts_with_gzip_magic(read.value())) read = gunzip(read.value());
    if (!read) return not_loaded(read.error());
    auto skipped = load_data_from_bytes(panorama, read.value());
    if (!skipped) return not_loaded("Database failed: " + skipped.error());
    return {true, "Hill database " + name + ": " + peak_count(panorama),
            skipped_lines_line(name, skipped.value()), true};
}

PageState hill_list_loaded(PageState state, Panorama& panorama, DbLoad load) {
    state.db_status = load.message;
    if (!load.console.empty()) state.console.push_back(std::move(load.console));
    // The status line and the console line are applied even when the load failed; only the state
    // that depends on the list waits for success.
    if (!load.loaded) return state;
    state.hills_version += 1;
    state.markers.clear();
    state.track_hills.clear();
    state.track.reset();
    state.peaks.list_line = std::move(load.message);
    state.peaks.own_list = load.picked;
    return rejoin_online_peaks(std::move(state), panorama);
}

} // namespace tarnik
