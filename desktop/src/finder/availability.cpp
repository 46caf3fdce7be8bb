/*
 * Works out whether an item should stay on the Mac and which state Finder is shown for it, using
 * the pins, watches and presence handed in. Policy lookup climbs from an item towards the root,
 * and coverage by a pin adds the reach of the folder's watch. Only set_presence changes shared
 * state.
 */
#include "finder/availability.hpp"

#include "finder/state_files.hpp"

namespace fl::finder {

std::string_view parent_storage_path(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return storage_root;
    return path.substr(0, slash);
}

bool is_under(std::string_view folder, std::string_view path) {
    // The size test comes first so that the index is in range. The slash test keeps siblings
    // apart: for "/Storage/A" and "/Storage/AB" the character at index 10 is "B", so the result is
    // false.
    return path.size() > folder.size() && path[folder.size()] == '/' && path.starts_with(folder);
}

bool inside_folder(std::string_view folder, std::string_view path, Depth depth) {
    if (path == folder) return false;
    if (parent_storage_path(path) == folder) return true;
    return depth == Depth::Nested && is_under(folder, path);
}

std::string policy_for_path(std::string_view path, const Pins& pins) {
    // "/Storage/A/b.jpg" is looked up first, then "/Storage/A", then "/Storage"; the first pin
    // found decides.
    for (std::string_view p = path;;) {
        if (const auto pin = pins.find(p); pin != pins.end()) return pin->second;
        if (p == storage_root) return "lazy";
        const std::string_view up = parent_storage_path(p);
        if (up == p) return "lazy";
        p = up;
    }
}

bool kept_by_pin(std::string_view path, const Pins& pins, const Watches& watches) {
    // A nearer "lazy" pin beats a "keep" pin higher up. The loop below then checks reach: a watch
    // on "/Storage/A" that is not nested covers "/Storage/A/x" but not "/Storage/A/B/x".
    if (policy_for_path(path, pins) != "keep") return false;
    for (const auto& [folder, policy] : pins) {
        if (policy != "keep") continue;
        const auto watch = watches.find(folder);
        const bool nested = watch == watches.end() || watch->second.nested;
        if (inside_folder(folder, path, nested ? Depth::Nested : Depth::DirectChildren)) return true;
    }
    return false;
}

std::string presence_of(const PresenceMap& presence, std::string_view path, std::string_view version,
                        std::uint64_t now) {
    const auto found = presence.find(path);
    if (found == presence.end()) return "online";
    const PresenceEntry& entry = found->second;
    if (entry.state == "uploading" || entry.state == "upload-failed" || entry.state == "downloaded")
        return entry.version == version ? entry.state : "online";
    if (entry.state == "downloading") {
        // A stamp later than now counts as age 0 instead of wrapping round. Stamped at 1000, a
        // download still shows at 1299 and turns "online" at 1300.
        const std::uint64_t age = now > entry.at ? now - entry.at : 0;
        return entry.version == version && age < 300 ? "downloading" : "online";
    }
    return "online";
}

std::uint64_t unix_now(const platform::Clock& clock) { return static_cast<std::uint64_t>(clock.unix_seconds()); }

void set_presence(FinderBridgeState& state, std::string_view path, std::string_view presence_state,
                  std::string_view version) {
    PresenceEntry entry{std::string{presence_state}, std::string{version}, unix_now(state.clock)};
    state.presence.with([&](PresenceMap& presence) { presence.insert_or_assign(std::string{path}, std::move(entry)); });
    save_presence(state);
}

FinderItemRecord root_item(const Pins& pins) {
    const auto pin = pins.find(storage_root);
    const bool kept = pin != pins.end() && pin->second == "keep";
    FinderItemRecord root;
    root.path = storage_root;
    root.name = "Storage";
    root.directory = true;
    root.size = 0;
    root.mtime = "0";
    // Size and mtime are constants, so the version is what differs when the root's "keep" pin
    // comes or goes.
    root.version = kept ? "root:0:watch" : "root:0:plain";
    root.policy = policy_for_path(storage_root, pins);
    root.presence = "online";
    root.pinned = kept;
    root.eager = false;
    return root;
}

}  // namespace fl::finder
