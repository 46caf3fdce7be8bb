#include "finder/state_files.hpp"

#include "finder/state_codec.hpp"
#include "platform/state_file.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace fl::finder {

namespace fs = std::filesystem;

namespace {

// What this process knows of one state file: its write lock and a digest of the bytes it last
// wrote or read there.
struct FileSlot {
    std::mutex write;
    std::optional<std::pair<std::size_t, std::size_t>> known;  // size, hash
};

struct SlotRegistry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<FileSlot>, std::less<>> slots;
};

FileSlot& slot_for(const fs::path& file) {
    // Never destroyed: a pool thread may still save a state file as the program ends.
    static SlotRegistry* const registry = new SlotRegistry;
    std::lock_guard lock(registry->lock);
    auto& slot = registry->slots[file.lexically_normal().string()];
    if (!slot) slot = std::make_unique<FileSlot>();
    return *slot;
}

std::pair<std::size_t, std::size_t> digest(std::string_view bytes) {
    return {bytes.size(), std::hash<std::string_view>{}(bytes)};
}

// Reads a file and remembers its digest, so that an unchanged save after a start writes
// nothing.
std::string read_and_note(const fs::path& folder, std::string_view name) {
    const fs::path file = folder / name;
    FileSlot& slot = slot_for(file);
    std::lock_guard lock(slot.write);
    std::string bytes = platform::read_state_file(file);
    slot.known = digest(bytes);
    return bytes;
}

}  // namespace

void save_state_file(const fs::path& folder, std::string_view name, WriteWhen when,
                     const std::function<std::optional<std::string>()>& snapshot) {
    const fs::path file = folder / name;
    FileSlot& slot = slot_for(file);
    std::lock_guard lock(slot.write);
    const std::optional<std::string> bytes = snapshot();
    if (!bytes) return;
    const auto now = digest(*bytes);
    if (when == WriteWhen::Changed && slot.known == now) return;
    if (platform::write_state_file(file, *bytes)) slot.known = now;
}

void write_state_file(const fs::path& folder, std::string_view name, const nlohmann::json& value) {
    save_state_file(folder, name, WriteWhen::Always, [&]() -> std::optional<std::string> {
        try {
            return value.dump();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;  // text that is not UTF-8: keep the old file
        }
    });
}

Pins load_pins(const fs::path& folder) { return decode_pins(read_and_note(folder, pins_file)); }
Watches load_watches(const fs::path& folder) { return decode_watches(read_and_note(folder, watches_file)); }
PresenceMap load_presence(const fs::path& folder) { return decode_presence(read_and_note(folder, presence_file)); }
PathSet load_keep_local(const fs::path& folder) { return decode_path_array(read_and_note(folder, keep_local_file)); }
Listings load_listings(const fs::path& folder) { return decode_listings(read_and_note(folder, listings_file)); }
PathSet load_listing_full(const fs::path& folder) {
    return decode_path_array(read_and_note(folder, listing_full_file));
}

LoadedState load_state_files(const fs::path& folder) {
    LoadedState loaded;
    loaded.pins = load_pins(folder);
    loaded.watches = load_watches(folder);
    loaded.presence = load_presence(folder);
    loaded.keep_local = load_keep_local(folder);
    loaded.listings = load_listings(folder);
    loaded.listing_full = load_listing_full(folder);
    return loaded;
}

namespace {

// The field's text is taken under its lock (cheaper than a copy of the map, and just as
// consistent); the disk write happens after the lock is released.
template <class T, class Encode>
void save_field(FinderBridgeState& state, std::string_view name, WriteWhen when, Guarded<T>& field, Encode encode) {
    // Upload jobs of a stopped drive run on; their state must not overwrite the next drive's.
    if (state.retired.load()) return;
    save_state_file(state.support_dir, name, when,
                    [&] { return field.with([&](const T& value) { return encode(value); }); });
}

}  // namespace

void save_pins(FinderBridgeState& state) { save_field(state, pins_file, WriteWhen::Always, state.pins, encode_pins); }

void save_watches(FinderBridgeState& state) {
    save_field(state, watches_file, WriteWhen::Always, state.watches, encode_watches);
}

void save_presence(FinderBridgeState& state) {
    save_field(state, presence_file, WriteWhen::Always, state.presence, encode_presence);
}

void save_keep_local(FinderBridgeState& state) {
    save_field(state, keep_local_file, WriteWhen::Always, state.keep_local, encode_path_array);
}

void save_listings(FinderBridgeState& state) {
    save_field(state, listings_file, WriteWhen::Changed, state.listings, encode_listings);
}

void save_listing_full(FinderBridgeState& state) {
    save_field(state, listing_full_file, WriteWhen::Changed, state.listing_full, encode_path_array);
}

}  // namespace fl::finder
