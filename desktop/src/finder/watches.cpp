/*
 * Changes folder watches and clears the state that depends on them: cached listings, arrivals,
 * keep-local paths and the pending list. set_watch compares the new watch with the old one to
 * decide how much must go, while remove_watch clears everything under the folder and prunes
 * pending last. Each field has its own lock, and files are saved after the lock is released. The
 * small helpers report whether they removed something, so that unchanged files are not rewritten.
 */
#include "finder/watches.hpp"

#include "finder/availability.hpp"
#include "finder/state_files.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace fl::finder {

namespace {

// Under folder but not one of its direct children.
bool deeper_than_child(std::string_view folder, std::string_view path) {
    // For folder "docs", "docs/a" is a direct child and gives false, while "docs/a/b" gives true.
    return is_under(folder, path) && parent_storage_path(path) != folder;
}

// Removes the folder's own key and every key under it; the number removed.
template <class Sorted>
std::size_t erase_at_or_under(Sorted& sorted, std::string_view folder) {
    std::size_t removed = 0;
    // The own key is erased separately because it need not border on the range: in byte order
    // "docs-old" sorts between "docs" and "docs/a".
    if (const auto own = sorted.find(folder); own != sorted.end()) {
        sorted.erase(own);
        ++removed;
    }
    const auto [first, last] = range_under(sorted, folder);
    // Counted before the erase, which invalidates both iterators.
    removed += static_cast<std::size_t>(std::distance(first, last));
    sorted.erase(first, last);
    return removed;
}

// Removes the paths under folder that are not its direct children; the number removed.
std::size_t erase_deeper_than_children(PathSet& paths, std::string_view folder) {
    return std::erase_if(paths, [&](const std::string& path) { return deeper_than_child(folder, path); });
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // The test subtracts, so it cannot overflow itself. With a 5 below the maximum and b = 10, 10
    // > 5 holds and the result is the maximum instead of wrapping round to 4.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

void set_watch(FinderBridgeState& state, std::string_view folder, const WatchRequest& request) {
    // The old watch is copied out, since the insert below overwrites it and its depth and start
    // are still needed.
    const std::optional<WatchSpan> old = state.watches.with([&](const Watches& watches) -> std::optional<WatchSpan> {
        const auto found = watches.find(folder);
        if (found == watches.end()) return std::nullopt;
        return found->second;
    });

    const std::uint64_t now = unix_now(state.clock);
    WatchSpan watch;
    watch.seconds = request.seconds;
    // An until of 0 means no end. At clock 1000, a request for 60 seconds gives 1060.
    watch.until = request.seconds == 0 ? 0 : saturating_add(now, request.seconds);
    const bool same_depth = old && old->nested == request.nested;
    // A stored start of 0 counts as unset and is replaced by now, even on a renewal.
    watch.started = same_depth && old->started != 0 ? old->started : now;
    watch.nested = request.nested;
    watch.relay = request.relay;
    watch.relay_folder = request.relay_folder;

    state.watches.with([&](Watches& watches) { watches.insert_or_assign(std::string{folder}, std::move(watch)); });
    save_watches(state);

    // This covers a new watch as well as a change of depth, because same_depth is false without an
    // old one.
    if (!same_depth) {
        // Rebuilt on the next refresh, at the new depth.
        forget_listing(state, folder);
        if (request.nested) return;
        const std::size_t removed =
            state.keep_local.with([&](PathSet& keep) { return erase_deeper_than_children(keep, folder); });
        if (removed > 0) save_keep_local(state);
    } else if (request.nested) {
        return;
    }

    // Reached for each shallow watch, renewals included; nested ones have returned above, as
    // deeper paths remain theirs.
    state.pending.with([&](PendingList& pending) {
        pending.remove_if([&](const std::string& path) { return deeper_than_child(folder, path); });
    });
}

void remove_watch(FinderBridgeState& state, std::string_view folder) {
    // The folder view is used again after this erase, so it must not point into the key stored in
    // watches. The watch has to go before prune_pending, which judges paths by the watches that
    // remain.
    state.watches.with([&](Watches& watches) {
        if (const auto found = watches.find(folder); found != watches.end()) watches.erase(found);
    });
    forget_arrivals(state, folder);
    drop_keep_local_under(state, folder);
    forget_listing(state, folder);
    save_watches(state);
    prune_pending(state);
}

void forget_arrivals(FinderBridgeState& state, std::string_view folder) {
    state.arrivals.with([&](SecondsByPath& arrivals) { erase_at_or_under(arrivals, folder); });
}

void drop_keep_local_under(FinderBridgeState& state, std::string_view folder) {
    const std::size_t removed = state.keep_local.with([&](PathSet& keep) { return erase_at_or_under(keep, folder); });
    if (removed > 0) save_keep_local(state);
}

void forget_listing(FinderBridgeState& state, std::string_view folder) {
    // The same holds here: the view is needed for listing_full after the listing's key is gone, so
    // callers must not pass a view of that key.
    const bool had_listing = state.listings.with([&](Listings& listings) {
        const auto found = listings.find(folder);
        if (found == listings.end()) return false;
        listings.erase(found);
        return true;
    });
    const bool was_full = state.listing_full.with([&](PathSet& full) {
        const auto found = full.find(folder);
        if (found == full.end()) return false;
        full.erase(found);
        return true;
    });
    if (had_listing) save_listings(state);
    if (was_full) save_listing_full(state);
}

void prune_pending(FinderBridgeState& state) {
    // Pins and watches are copied first, so that only the pending lock is held while paths are
    // tested. Pins are taken as they stand, so a pin that should no longer count must be removed
    // before the call.
    const Pins pins = state.pins.copy();
    const Watches watches = state.watches.copy();
    state.pending.with([&](PendingList& pending) {
        pending.remove_if([&](const std::string& path) { return !kept_by_pin(path, pins, watches); });
    });
}

}  // namespace fl::finder
