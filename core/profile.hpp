#pragma once
// Named lens-distortion profiles and their text form (the FLTK preferences layout, version 1.0).

#include "core/result.hpp"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// A lens distortion, the k0, k1 and x0 of ViewParams. Unset values are not a number.
struct Profile {
    double k0 = std::numeric_limits<double>::quiet_NaN();
    double k1 = std::numeric_limits<double>::quiet_NaN();
    double x0 = std::numeric_limits<double>::quiet_NaN();
};

struct NamedProfile {
    std::string name; // compared byte for byte
    Profile profile;
};

// In stored order; a name may occur more than once in a list read from storage.
using ProfileList = std::vector<NamedProfile>;

inline constexpr std::string_view INVALID_PROFILE_NAME = "invalid profile name";

// A name is valid when it is not empty after trimming Unicode white space at both ends, is at most
// 255 bytes long (UTF-8, untrimmed) and holds no "/", "\", nor U+0000-U+001F or U+007F-U+009F.
// Fails with INVALID_PROFILE_NAME.
Status check_profile_name(std::string_view name);

// Every complete profile of `text`, in text order. Never fails: unreadable lines are skipped and
// profiles without finite k0, k1 and x0 are dropped.
ProfileList parse_prefs(std::string_view text);

// The number text of the profile file: shortest round-trip digits, exponent form with a signed
// two-digit-minimum exponent below 1e-4 and from 1e15 on (1e-05, 2e+20), whole numbers as
// integers, "NaN", "inf", "-inf".
std::string fmt_g(double value);

// The whole profile text: header, then one section per profile in list order.
std::string write_prefs(const ProfileList& profiles);

// The automatic name make_model_F.FF_mm for a camera and its real focal length in millimetres;
// nothing when make or model is empty, the focal length is not positive and finite, or the
// name would be invalid.
std::optional<std::string> profile_name(std::string_view make, std::string_view model,
                                        double focal_length_mm);

// The first profile called `name`, or nothing.
const NamedProfile* find_profile(const ProfileList& profiles, std::string_view name);

} // namespace tarnik
