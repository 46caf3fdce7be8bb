/*
 * Stamps a folder in `interest`, trims that map back to its limit by age, and drops the listing
 * snapshot of each folder it trims. The change mark for a failed read comes last, once the
 * interest lock is released.
 */
#include "finder/folder_interest.hpp"

#include "finder/availability.hpp"
#include "finder/change_log.hpp"

#include <algorithm>
#include <vector>

namespace fl::finder {

void note_folder_interest(FinderBridgeState& state, std::string_view folder, ReadFailed failed) {
    const std::uint64_t now = unix_now(state.clock);
    {
        // interest, then listing_snapshots: one of the drive state's nested pairs.
        auto interest = state.interest.lock();
        interest->insert_or_assign(std::string{folder}, now);
        if (interest->size() > interest_limit) {
            std::vector<std::pair<std::uint64_t, std::string>> by_age;
            by_age.reserve(interest->size());
            for (const auto& [path, stamp] : *interest) by_age.emplace_back(stamp, path);
            // Sorting (stamp, path) pairs keeps equal stamps in path order.
            std::sort(by_age.begin(), by_age.end());
            // With 13 folders held, excess is 1 and the first pair in sort order goes.
            const std::size_t excess = by_age.size() - interest_limit;
            for (std::size_t i = 0; i < excess; ++i) {
                // This is by_age's own copy of the path, so it outlives the map entry erased next
                // and can still name the snapshot.
                const std::string& evicted = by_age[i].second;
                interest->erase(evicted);
                state.listing_snapshots.with([&](Listings& snapshots) { snapshots.erase(evicted); });
            }
        }
    }
    if (failed == ReadFailed::Yes) mark_changed(state, folder);
}

}  // namespace fl::finder
