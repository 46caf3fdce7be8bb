/*
 * Rewrites stored paths when an item or folder moves, with rebase_path swapping the leading `from`
 * for `to`. move_upload_state carries over uploads, job destinations, queued jobs, sidecars and
 * presence, and returns the old and new paths that restore_upload_state needs to undo it.
 * move_cached_state does the same for pending, kept-local and presence paths but returns only the
 * set of affected paths. hold_moved_items then records a last known version for given paths for
 * 120 seconds. Containers are locked one after another, so a move is not one atomic step across
 * them.
 */
#include "finder/move_state.hpp"

#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/state_files.hpp"
#include "finder/upload_staging.hpp"
#include "finder/upload_state.hpp"

#include <algorithm>
#include <limits>

namespace fl::finder {

namespace {

using JobPaths = std::map<std::string, std::string, std::less<>>;

std::optional<std::uint64_t> upload_size_at(FinderBridgeState& state, std::string_view path) {
    return state.uploads.with([&](const UploadMap& uploads) -> std::optional<std::uint64_t> {
        const auto found = uploads.find(path);
        if (found == uploads.end()) return std::nullopt;
        return found->second.size;
    });
}

bool holds_old(const std::vector<MovedUploads::PathMove>& moves, std::string_view old_path) {
    return std::any_of(moves.begin(), moves.end(), [&](const auto& move) { return move.first == old_path; });
}

// Re-keys every key of a sorted map that rebases; (old, new) of each, in key order.
template <class Map, class Keep>
std::vector<MovedUploads::PathMove> rekey(Map& map, std::string_view from, std::string_view to, Keep keep) {
    // Moved entries wait here until the walk is over. Put back at once, a new key could be met
    // again: with a moved to a/z, a/x becomes a/z/x, which sorts later and would rebase a second
    // time.
    std::vector<std::pair<std::string, typename Map::mapped_type>> taken;
    std::vector<MovedUploads::PathMove> moves;
    for (auto entry = map.begin(); entry != map.end();) {
        auto rebased = rebase_path(entry->first, from, to);
        if (!rebased) {
            ++entry;
            continue;
        }
        // An entry that keep refuses is still erased, and no move is reported for it.
        if (keep(entry->second)) {
            // Must copy the new path before the next line moves it away.
            moves.emplace_back(entry->first, *rebased);
            taken.emplace_back(std::move(*rebased), std::move(entry->second));
        }
        entry = map.erase(entry);
    }
    // A moved entry replaces whatever the target key held.
    for (auto& [key, value] : taken) map.insert_or_assign(std::move(key), std::move(value));
    return moves;
}

std::vector<MovedUploads::PathMove> rekey_set(PathSet& set, std::string_view from, std::string_view to) {
    std::vector<MovedUploads::PathMove> moves;
    for (auto path = set.begin(); path != set.end();) {
        auto rebased = rebase_path(*path, from, to);
        if (!rebased) {
            ++path;
            continue;
        }
        moves.emplace_back(*path, std::move(*rebased));
        path = set.erase(path);
    }
    // Inserted after the walk for the same reason as in rekey; a target already in the set simply
    // merges.
    for (const auto& move : moves) set.insert(move.second);
    return moves;
}

void add_moves(PathSet& affected, const std::vector<MovedUploads::PathMove>& moves) {
    for (const auto& [old_path, new_path] : moves) {
        affected.insert(old_path);
        affected.insert(new_path);
    }
}

void move_uploads_and_jobs(FinderBridgeState& state, std::string_view from, std::string_view to, MovedUploads& moved) {
    state.uploads.with([&](UploadMap& uploads) { moved.uploads = rekey(uploads, from, to, [](const auto&) { return true; }); });
    state.job_paths.with([&](JobPaths& paths) {
        for (auto& [id, destination] : paths)
            if (auto rebased = rebase_path(destination, from, to)) {
                // The old destination is recorded before it is overwritten, since
                // restore_upload_state needs both.
                moved.job_paths.push_back({id, destination, *rebased});
                destination = std::move(*rebased);
            }
    });
    state.upload_queue.with([&](UploadQueue& queue) {
        for (UploadJob& job : queue.jobs)
            if (auto rebased = rebase_path(job.path, from, to)) {
                moved.queued_jobs.push_back({job.id, job.path, *rebased});
                job.path = std::move(*rebased);
            }
    });
}

}  // namespace

// With from "a/b" and to "c", "a/b" gives "c" and "a/b/d.txt" gives "c/d.txt". The + 1 steps over
// the slash after from, so from must not end in one itself. A path that is from plus a bare slash
// gives none.
std::optional<std::string> rebase_path(std::string_view path, std::string_view from, std::string_view to) {
    if (path == from) return std::string{to};
    if (!is_under(from, path)) return std::nullopt;
    const std::string_view rest = path.substr(from.size() + 1);
    if (rest.empty()) return std::nullopt;
    return std::string{to} + "/" + std::string{rest};
}

MovedUploads move_upload_state(FinderBridgeState& state, std::string_view from, std::string_view to) {
    MovedUploads moved;
    if (from == to || from.empty() || to.empty()) return moved;
    move_uploads_and_jobs(state, from, to, moved);
    // With no upload or job under from, presence is neither changed nor saved.
    if (moved.uploads.empty() && moved.job_paths.empty() && moved.queued_jobs.empty()) return moved;

    for (const auto& job : moved.job_paths) {
        // The uploads map is already re-keyed, so the size is found under the new path.
        rewrite_upload_sidecar(job.id, job.new_path, upload_size_at(state, job.new_path));
        // A job without an entry in uploads still gets a pair, so the loop below covers it. Two
        // jobs for one destination add a single pair, so its activity is moved once.
        if (!holds_old(moved.uploads, job.old_path)) moved.uploads.emplace_back(job.old_path, job.new_path);
    }
    state.presence.with([&](PresenceMap& presence) {
        // Presence in other states is dropped rather than moved, so restore_upload_state does not
        // bring it back.
        moved.presence = rekey(presence, from, to, [](const PresenceEntry& entry) {
            return entry.state == "uploading" || entry.state == "downloaded" || entry.state == "upload-failed";
        });
    });
    save_presence(state);

    PathSet job_destinations;
    for (const auto& job : moved.job_paths) job_destinations.insert(job.new_path);
    PathSet announced;
    for (const auto& [old_path, new_path] : moved.uploads) {
        // Only paths with a job in job_paths carry activity over; the pair is noted so that it can
        // be reversed.
        if (job_destinations.contains(new_path)) {
            end_path_activity(state, old_path);
            begin_path_activity(state, new_path);
            moved.activity.emplace_back(old_path, new_path);
        }
        add_uploaded(state, old_path);
        add_uploaded(state, new_path);
        announced.insert(new_path);
    }
    // Covers destinations not announced above, such as those of jobs still queued, each once.
    for (const auto* jobs : {&moved.job_paths, &moved.queued_jobs})
        for (const auto& job : *jobs)
            if (announced.insert(job.new_path).second) add_uploaded(state, job.new_path);
    return moved;
}

void restore_upload_state(FinderBridgeState& state, const MovedUploads& moved) {
    state.uploads.with([&](UploadMap& uploads) {
        // Last move first, so a name is free before an earlier item returns to it. Moving a/b to a
        // turns a/b into a and a/b/b into a/b; a/b goes back to a/b/b before a becomes a/b again.
        for (auto move = moved.uploads.rbegin(); move != moved.uploads.rend(); ++move) {
            auto node = uploads.extract(move->second);
            // An upload gone since the move is not recreated. One still there goes back with its
            // present value.
            if (node.empty()) continue;
            uploads.insert_or_assign(move->first, std::move(node.mapped()));
        }
    });
    state.job_paths.with([&](JobPaths& paths) {
        // Ids recorded as queued are looked up too, as such a job may have gained a job_paths
        // entry since the move. A destination changed again since then is left alone.
        for (const auto* jobs : {&moved.job_paths, &moved.queued_jobs})
            for (const auto& job : *jobs)
                if (auto found = paths.find(job.id); found != paths.end() && found->second == job.new_path)
                    found->second = job.old_path;
    });
    state.upload_queue.with([&](UploadQueue& queue) {
        for (const auto& moved_job : moved.queued_jobs)
            for (UploadJob& job : queue.jobs)
                if (job.id == moved_job.id && job.path == moved_job.new_path) job.path = moved_job.old_path;
    });
    // Follows the uploads step, so that the size is found under the old path again.
    for (const auto& job : moved.job_paths)
        rewrite_upload_sidecar(job.id, job.old_path, upload_size_at(state, job.old_path));
    state.presence.with([&](PresenceMap& presence) {
        for (const auto& [old_path, new_path] : moved.presence) {
            auto node = presence.extract(new_path);
            if (!node.empty()) presence.insert_or_assign(old_path, std::move(node.mapped()));
        }
    });
    save_presence(state);
    for (const auto& [old_path, new_path] : moved.activity) {
        end_path_activity(state, new_path);
        begin_path_activity(state, old_path);
    }
    PathSet announced;
    const auto announce = [&](const std::string& path) {
        if (announced.insert(path).second) add_uploaded(state, path);
    };
    for (const auto& [old_path, new_path] : moved.uploads) {
        announce(old_path);
        announce(new_path);
    }
    for (const auto* jobs : {&moved.job_paths, &moved.queued_jobs})
        for (const auto& job : *jobs) {
            announce(job.old_path);
            announce(job.new_path);
        }
}

PathSet move_cached_state(FinderBridgeState& state, std::string_view from, std::string_view to) {
    PathSet affected;
    if (from == to || from.empty() || to.empty()) return affected;
    affected.emplace(from);
    affected.emplace(to);
    state.pending.with([&](PendingList& pending) {
        std::vector<std::string> moved_to;
        pending.remove_if([&](const std::string& path) {
            auto rebased = rebase_path(path, from, to);
            if (!rebased) return false;
            affected.insert(path);
            affected.insert(*rebased);
            moved_to.push_back(std::move(*rebased));
            return true;
        });
        // Each moved path goes to the front in turn, so the last one moved leads.
        PendingList reordered;
        // Pending a/1, b, a/2 with a moved to c becomes c/2, c/1, b. A target that was already
        // pending keeps its old place.
        for (auto path = moved_to.rbegin(); path != moved_to.rend(); ++path)
            if (!pending.contains(*path)) reordered.append_unique(*path);
        for (const auto& path : pending) reordered.push_back(path);
        pending = std::move(reordered);
    });
    const bool kept_moved = state.keep_local.with([&](PathSet& keep) {
        const auto moves = rekey_set(keep, from, to);
        add_moves(affected, moves);
        return !moves.empty();
    });
    if (kept_moved) save_keep_local(state);
    const bool presence_moved = state.presence.with([&](PresenceMap& presence) {
        // Unlike in move_upload_state, entries of every state move along.
        const auto moves = rekey(presence, from, to, [](const auto&) { return true; });
        add_moves(affected, moves);
        return !moves.empty();
    });
    if (presence_moved) save_presence(state);
    // Listings are only read here: their paths join the affected set, but the cache keeps its old
    // keys.
    state.listings.with([&](const Listings& listings) {
        for (const auto& [folder, listing] : listings)
            for (const auto& [path, version] : listing)
                if (auto rebased = rebase_path(path, from, to)) add_moves(affected, {{path, std::move(*rebased)}});
    });
    return affected;
}

void hold_moved_items(FinderBridgeState& state, const PathSet& paths, std::string_view from, std::string_view to) {
    if (paths.empty()) return;
    const std::uint64_t now = unix_now(state.clock);
    // Stops at the largest value instead of wrapping round, as a wrapped sum would be a small time
    // that counts as expired at once. Normally 1000 gives 1120.
    const std::uint64_t until = now > std::numeric_limits<std::uint64_t>::max() - 120 ? std::numeric_limits<std::uint64_t>::max() : now + 120;
    std::map<std::string, MovedItem, std::less<>> held;
    for (const std::string& path : paths) {
        // The path's own presence comes first. For from itself the entry at to also serves, since
        // presence may already have been re-keyed. After that any listing with a non-empty version
        // will do, and a path without one is not held.
        std::string version = state.presence.with([&](const PresenceMap& presence) {
            const auto own = presence.find(path);
            if (own != presence.end() && !own->second.version.empty()) return own->second.version;
            if (path != from) return std::string{};
            const auto moved = presence.find(to);
            return moved != presence.end() ? moved->second.version : std::string{};
        });
        if (version.empty())
            version = state.listings.with([&](const Listings& listings) {
                for (const auto& [folder, listing] : listings)
                    if (const auto found = listing.find(path); found != listing.end() && !found->second.empty())
                        return found->second;
                return std::string{};
            });
        if (!version.empty()) held.insert_or_assign(path, MovedItem{std::move(version), until});
    }
    // Versions were gathered beforehand, so the presence and listings locks are not taken inside
    // this one.
    state.moved_items.with([&](auto& items) {
        // An item held until 1120 is dropped from 1120 on, whichever paths this call is about.
        std::erase_if(items, [&](const auto& item) { return item.second.until <= now; });
        for (auto& [path, item] : held) items.insert_or_assign(path, std::move(item));
    });
}

}  // namespace fl::finder
