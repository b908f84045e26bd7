#pragma once
// Saving and loading distortion profiles: the handlers of the control panel's profile buttons,
// written against a storage of one text so that the browser's local storage and an in-memory
// store both serve.

#include "core/panorama.hpp"
#include "core/profile.hpp"
#include "core/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// The errors a storage write reports.
inline constexpr std::string_view NO_LOCAL_STORAGE = "no localStorage";
inline constexpr std::string_view STORAGE_DENIED_OR_FULL = "localStorage denied or full";

// The one stored profile text. `get` never fails: nothing stored and unreadable storage both give
// nothing. `set` replaces the text whole or fails with one of the errors above.
struct ProfileStorage {
    std::function<std::optional<std::string>()> get;
    std::function<Status(const std::string& text)> set;
};

// The stored profiles; the empty list when nothing is stored.
ProfileList load_prefs(const ProfileStorage& storage);

// The names of `profiles` in order, duplicates included.
std::vector<std::string> profile_names(const ProfileList& profiles);

// What a profile button changes in the application state.
struct ProfileOutcome {
    std::string status;
    bool overwrite_armed = false;
    std::optional<std::vector<std::string>> profile_names; // the new list, when it changed
};

// Saves the panorama's k0, k1, x0 under `field_text` trimmed of Unicode white space. An existing
// name is only overwritten on the second press (`overwrite_armed` set by the first); the entry then
// moves to the end of the list.
ProfileOutcome save_profile(std::string_view field_text, const Panorama& panorama,
                            const ProfileStorage& storage, bool overwrite_armed);

// Installs the first stored profile called `name` (untrimmed) and recomputes the image positions
// of the visible hills; nothing else of the panorama changes. Returns the new status line.
std::string load_profile(std::string_view name, Panorama& panorama, const ProfileStorage& storage);

// Installs the first profile of `profiles` called `name` as load_profile does, without a
// message; false when there is none.
bool apply_profile(const ProfileList& profiles, std::string_view name, Panorama& panorama);

} // namespace tarnik
