#pragma once
// Availability policy ("keep" on the Mac or "lazy", fetched on demand) and presence of Storage
// items, with the path routines they rest on.
#include "finder/bridge_state.hpp"
#include "finder/drive_types.hpp"
#include "finder/item_record.hpp"
#include "platform/clock.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>

namespace fl::finder {

inline constexpr std::string_view storage_root = "/Storage";

// The text before the last "/" when that is not empty, else "/Storage" (also for "/Storage"
// itself and for a text without "/").
std::string_view parent_storage_path(std::string_view path);

// path starts with folder followed by "/".
bool is_under(std::string_view folder, std::string_view path);

// The entries of a sorted map or set (keyed by path, with std::less<>) whose key lies under
// folder: they sit together in key order, from folder + "/" on. (The folder's own key need not
// be next to them: "/Storage/A b" sorts between "/Storage/A" and "/Storage/A/x".)
template <class Sorted>
auto range_under(Sorted& sorted, std::string_view folder) {
    std::string prefix{folder};
    prefix.push_back('/');
    auto first = sorted.lower_bound(prefix);
    auto last = first;
    const auto key = [](const auto& item) -> std::string_view {
        if constexpr (requires { item.first; })
            return item.first;
        else
            return item;
    };
    while (last != sorted.end() && key(*last).starts_with(prefix)) ++last;
    return std::pair{first, last};
}

// False for the folder itself; true for a direct child; for deeper paths, whether nested.
enum class Depth { DirectChildren, Nested };
bool inside_folder(std::string_view folder, std::string_view path, Depth depth);

// The pin of the nearest pinned path from path up to the root; "lazy" when none.
std::string policy_for_path(std::string_view path, const Pins& pins);

// A folder pinned "keep" covers the file (directly, or at any depth when the folder's watch is
// nested or it has none). A path pinned "keep" itself is not covered by its own pin.
bool kept_by_pin(std::string_view path, const Pins& pins, const Watches& watches);

// What Finder is told of path at this version: a stored state counts only for its version,
// and "downloading" only for 300 seconds.
std::string presence_of(const PresenceMap& presence, std::string_view path, std::string_view version,
                        std::uint64_t now);

// Whole Unix seconds of the wall clock; 0 before 1970.
std::uint64_t unix_now(const platform::Clock& clock);

// Records a presence stamped now and saves presence.json.
void set_presence(FinderBridgeState& state, std::string_view path, std::string_view presence_state,
                  std::string_view version);

// The record of "/Storage", built without asking storage.
FinderItemRecord root_item(const Pins& pins);

}  // namespace fl::finder
