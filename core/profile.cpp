/*
 * Reads and writes named lens-distortion profiles as preferences-style text. parse_prefs splits
 * the text into lines, treats each "[./NAME]" group as the start of a profile, and applies k0, k1
 * and x0 key lines to the latest profile. It then drops any profile whose values are not all
 * finite. write_prefs emits the fixed header and one group per profile, with numbers from fmt_g.
 * check_profile_name validates names, and profile_name builds an automatic name from camera data
 * and validates it the same way.
 */
#include "core/profile.hpp"

#include "core/metadata.hpp"
#include "core/numbers.hpp"

#include <cmath>
#include <cstdlib>
#include <fmt/compile.h>

namespace tarnik {

// Any fixed text serves: the reader skips comment lines.
static constexpr std::string_view HEADER = "; FLTK preferences file format 1.0\n"
                                           "; vendor: org.vormak\n"
                                           "; application: tarnik/DistortionProfiles\n"
                                           "\n"
                                           "[.]\n"
                                           "\n";

static constexpr std::size_t MAX_NAME_BYTES = 255;

Status check_profile_name(std::string_view name) {
    // The length limit applies to the untrimmed bytes.
    if (trim_unicode(name).empty() || name.size() > MAX_NAME_BYTES)
        return Error{std::string(INVALID_PROFILE_NAME)};
    // The scan is byte by byte. Bytes from 0x80 up are allowed, except the C2 80 to C2 9F pairs.
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // U+0080-U+009F are the two-byte sequences C2 80 to C2 9F.
        bool c1_control = c == 0xC2 && i + 1 < name.size() &&
                          static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                          static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c1_control)
            return Error{std::string(INVALID_PROFILE_NAME)};
    }
    return success();
}

static std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    // Removes one trailing byte at a time while trim reduces that single byte to nothing.
    while (end > 0 && trim(text.substr(end - 1, 1)).empty())
        --end;
    return text.substr(0, end);
}

static void read_key_line(std::string_view line, Profile& profile) {
    auto colon = line.find(':');
    // A line without a colon, an unparsable value or an unknown key is ignored. A repeated key
    // overwrites the earlier value.
    if (colon == std::string_view::npos) return;
    auto key = trim(line.substr(0, colon));
    auto value = parse_f64(trim(line.substr(colon + 1)));
    if (!value) return;
    if (key == "k0") profile.k0 = *value;
    if (key == "k1") profile.k1 = *value;
    if (key == "x0") profile.x0 = *value;
}

ProfileList parse_prefs(std::string_view text) {
    ProfileList profiles;
    bool in_profile = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is still read.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A carriage return before the line feed is white space at the end, trimmed here.
        line = trim_end(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // Only "[./NAME]" groups start a profile. Example: "[./Lens_50.00_mm]" yields the name
            // "Lens_50.00_mm". Any other group, such as the header's "[.]", sets in_profile to
            // false, so its keys are ignored.
            in_profile = line.size() >= 4 && line.substr(1, 2) == "./";
            if (in_profile) profiles.push_back({std::string(line.substr(3, line.size() - 4)), {}});
            continue;
        }
        // back() always exists here, because in_profile becomes true only right after a push.
        if (in_profile) read_key_line(line, profiles.back().profile);
    }
    // A key that never appeared keeps the NaN default, so incomplete profiles are dropped here.
    std::erase_if(profiles, [](const NamedProfile& entry) {
        const Profile& p = entry.profile;
        return !std::isfinite(p.k0) || !std::isfinite(p.k1) || !std::isfinite(p.x0);
    });
    return profiles;
}

// Exponent form from the shortest round-trip digits: mantissa d[.ddd], then e, sign and at
// least two exponent digits.
static std::string exponent_form(double value) {
    // fmt may give either form, such as "1.234e-05" or "0.00001234". The steps below normalise
    // both: for the second, integer_digits=1 and leading_zeros=5 give exponent 1-1-5 = -5 and
    // digits "1234", so the result is "1.234e-05".
    std::string text = fmt::format(FMT_COMPILE("{}"), std::fabs(value));
    int exponent = 0;
    auto e = text.find('e');
    if (e != std::string::npos) {
        exponent = std::atoi(text.c_str() + e + 1);
        text.resize(e);
    }
    auto point = text.find('.');
    auto integer_digits = static_cast<int>(point == std::string::npos ? text.size() : point);
    if (point != std::string::npos) text.erase(point, 1);
    auto leading_zeros = text.find_first_not_of('0');
    exponent += integer_digits - 1 - static_cast<int>(leading_zeros);
    std::string digits = text.substr(leading_zeros);
    // Trailing zeros go, so "200000000000000000000" becomes "2" with exponent 20, written "2e+20".
    // digits is never empty because exponent_form is only called for non-zero values.
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string_view fraction = std::string_view(digits).substr(1);
    return fmt::format(FMT_COMPILE("{}{}{}{}e{}{:02}"), value < 0 ? "-" : "", digits.front(),
                       fraction.empty() ? "" : ".", fraction, exponent < 0 ? '-' : '+',
                       std::abs(exponent));
}

std::string fmt_g(double value) {
    if (!std::isfinite(value)) return shortest(value);
    double magnitude = std::fabs(value);
    if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e15)) return exponent_form(value);
    // Whole numbers below 1e15 fit in long long, so 3.0 is written "3" and -0.0 is written "0".
    if (value == std::trunc(value))
        return fmt::format(FMT_COMPILE("{}"), static_cast<long long>(value));
    return shortest(value);
}

std::string write_prefs(const ProfileList& profiles) {
    std::string text(HEADER);
    for (const auto& [name, profile] : profiles) {
        // The name is written as it stands, without escaping.
        text += "\n[./" + name + "]\n\n";
        text += "k0:" + fmt_g(profile.k0) + "\n";
        text += "k1:" + fmt_g(profile.k1) + "\n";
        text += "x0:" + fmt_g(profile.x0) + "\n";
    }
    return text;
}

std::optional<std::string> profile_name(std::string_view make, std::string_view model,
                                        double focal_length_mm) {
    if (make.empty() || model.empty()) return std::nullopt;
    if (!std::isfinite(focal_length_mm) || focal_length_mm <= 0) return std::nullopt;
    std::string name =
        std::string(make) + "_" + std::string(model) + "_" + fixed(focal_length_mm, 2) + "_mm";
    if (!check_profile_name(name)) return std::nullopt;
    return name;
}

const NamedProfile* find_profile(const ProfileList& profiles, std::string_view name) {
    // Returns the first match, since a list read from storage may repeat a name.
    for (const auto& entry : profiles)
        if (entry.name == name) return &entry;
    return nullptr;
}

} // namespace tarnik
