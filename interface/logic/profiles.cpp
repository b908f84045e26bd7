/*
 * Handles the profile buttons over one stored text: save_profile and load_profile each read that
 * text and parse it into a list, and a save writes the whole edited list back. Overwriting takes
 * two calls: the first save under an existing name returns overwrite_armed true, and the caller
 * must pass that flag into the next save_profile.
 */
#include "interface/logic/profiles.hpp"

#include "core/metadata.hpp"

#include <fmt/compile.h>

namespace tarnik {

ProfileList load_prefs(const ProfileStorage& storage) {
    auto text = storage.get();
    return text ? parse_prefs(*text) : ProfileList{};
}

std::vector<std::string> profile_names(const ProfileList& profiles) {
    std::vector<std::string> names;
    names.reserve(profiles.size());
    for (const auto& entry : profiles)
        names.push_back(entry.name);
    return names;
}

ProfileOutcome save_profile(std::string_view field_text, const Panorama& panorama,
                            const ProfileStorage& storage, bool overwrite_armed) {
    std::string name(trim_unicode(field_text));
    // Errors return the armed flag as it was passed, so a failed attempt neither arms nor disarms
    // an overwrite.
    if (name.empty()) return {"Enter a profile name.", overwrite_armed, std::nullopt};
    if (auto valid = check_profile_name(name); !valid)
        return {fmt::format(FMT_COMPILE("Invalid profile name: {}"), valid.error()),
                overwrite_armed, std::nullopt};

    Profile profile{panorama.params.k0, panorama.params.k1, panorama.params.x0};
    ProfileList profiles = load_prefs(storage);
    if (find_profile(profiles, name) && !overwrite_armed)
        return {
            fmt::format(FMT_COMPILE("Profile '{}' exists — press Save again to overwrite."), name),
            true, std::nullopt};

    // Removes every entry of that name, duplicates included, before appending, so the saved
    // profile ends up last and alone under its name.
    std::erase_if(profiles, [&](const NamedProfile& entry) { return entry.name == name; });
    profiles.push_back({name, profile});
    if (auto written = storage.set(write_prefs(profiles)); !written)
        return {fmt::format(FMT_COMPILE("Profile save failed: {}"), written.error()),
                overwrite_armed, std::nullopt};

    // Success disarms, and the returned names are parsed back from storage rather than taken from
    // the local list, so they show what the stored text now holds.
    return {fmt::format(FMT_COMPILE("Saved distortion profile '{}'."), name), false,
            profile_names(load_prefs(storage))};
}

bool apply_profile(const ProfileList& profiles, std::string_view name, Panorama& panorama) {
    const NamedProfile* entry = find_profile(profiles, name);
    if (!entry) return false;
    panorama.params.k0 = entry->profile.k0;
    panorama.params.k1 = entry->profile.k1;
    panorama.params.x0 = entry->profile.x0;
    update_coordinates(panorama);
    return true;
}

std::string load_profile(std::string_view name, Panorama& panorama, const ProfileStorage& storage) {
    if (!apply_profile(load_prefs(storage), name, panorama))
        return fmt::format(FMT_COMPILE("Profile '{}' not found."), name);
    return fmt::format(FMT_COMPILE("Loaded distortion profile '{}'."), name);
}

} // namespace tarnik
