// The profile text reader on arbitrary text. What it reads must survive a round trip through the
// writer unchanged, and every number the writer writes must read back exactly.

#include "core/numbers.hpp"
#include "core/profile.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace tarnik;

static bool same(const ProfileList& a, const ProfileList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].profile.k0 != b[i].profile.k0 ||
            a[i].profile.k1 != b[i].profile.k1 || a[i].profile.x0 != b[i].profile.x0)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ProfileList profiles = parse_prefs(text);
    for (const auto& [name, profile] : profiles) {
        if (!std::isfinite(profile.k0) || !std::isfinite(profile.k1) || !std::isfinite(profile.x0))
            std::abort();
    }
    if (!same(parse_prefs(write_prefs(profiles)), profiles)) std::abort();

    // The first eight bytes as a double: fmt_g must give text that reads back to it.
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        auto back = parse_f64(fmt_g(value));
        if (!back || (std::isnan(value) ? !std::isnan(*back) : *back != value)) std::abort();
    }
    return 0;
}
