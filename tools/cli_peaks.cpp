// tarnik-cli peaks FILE: reads a peak list (plain or gzip) and counts records and duplicates.

#include "tools/cli.hpp"

#include "core/panorama.hpp"

#include <algorithm>
#include <iostream>

namespace tarnik::cli {

// The peak list's text: gzip data (by its magic bytes) is unpacked first.
Result<Bytes> read_peak_file(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return bytes;
    const Bytes& data = bytes.value();
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) return gunzip(data);
    return bytes;
}

static int run_peaks(const Args& args) {
    auto bytes = read_peak_file(args.operands[0]);
    if (!bytes) return fail(EXIT_IO, bytes.error());
    Panorama pano;
    auto loaded = load_data_from_bytes(pano, bytes.value());
    if (!loaded) return fail(EXIT_IO, args.operands[0] + ": " + loaded.error());
    auto duplicates = std::count_if(pano.hills.begin(), pano.hills.end(),
                                    [](const Hill& hill) { return hill.flags & DUPLICATE; });
    std::cout << "records " << pano.hills.size() << "\nduplicates " << duplicates << "\n";
    return 0;
}

const Command PEAKS = {
    .name = "peaks",
    .summary = "count the records and duplicates of a peak list (plain or gzip)",
    .operands = "FILE",
    .min_operands = 1,
    .max_operands = 1,
    .options = {},
    .run = run_peaks,
};

} // namespace tarnik::cli
