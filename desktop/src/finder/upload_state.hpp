#pragma once
// Finder uploads in the drive state: the record of an upload from the moment Finder hands it
// over (shown as "uploading" before storage lists it), the list of items Finder should signal
// again, and the cancelling of queued and running uploads when Finder deletes an item.
#include "finder/bridge_state.hpp"
#include "finder/item_record.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fl::finder {

// The record of an upload in `uploads`: a file of the entry's size, version and state (its
// error as uploadError when there is one), stamped now, with the policy its pins give.
FinderItemRecord uploading_item(FinderBridgeState& state, std::string_view path, const UploadEntry& entry);

// Records an upload of size bytes to path ("uploading", version "{unix now}:{size}"), replacing
// an earlier one, sets the same presence (saving presence.json) and returns its record.
FinderItemRecord mark_uploading(FinderBridgeState& state, std::string_view path, std::uint64_t size);

// Drops an "uploading" or "upload-failed" presence of path (saving presence.json); any other
// presence stays and nothing is written.
void clear_upload_presence(FinderBridgeState& state, std::string_view path);

// Appends path to `uploaded` unless it is listed already, and signals the working set either way.
void add_uploaded(FinderBridgeState& state, std::string_view path);

enum class Recursive { No, Yes };

// path equals target, or with Recursive::Yes lies below it.
bool upload_path_matches(std::string_view path, std::string_view target, Recursive recursive);

using UploadMap = std::map<std::string, UploadEntry, std::less<>>;
// The first key of uploads from position on that matches target; moves position past it.
std::optional<std::string> next_upload_under(const UploadMap& uploads, UploadMap::const_iterator& position,
                                             std::string_view target, Recursive recursive);

// Cancels every upload of target (and, recursively, below it): queued jobs (by their current
// destination or their own path) leave the queue with their staged files and counted bytes;
// running jobs are marked in cancelled_jobs and end by themselves; their upload entries and
// upload presences go, and Finder is told to refresh each path.
void cancel_uploads(FinderBridgeState& state, std::string_view target, Recursive recursive);

}  // namespace fl::finder
