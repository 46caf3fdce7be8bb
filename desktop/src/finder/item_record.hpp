#pragma once
// One Storage item as the bridge reports it to Finder: the storage facts plus the drive's local
// view of the item. Fields in their declared (and written) order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fl::finder {

struct FinderItemRecord {
    std::string path;  // "/Storage" or below
    std::string name;  // last path segment; "Storage" for the root
    bool directory = false;
    std::int64_t size = 0;  // a folder listed with -1 keeps -1
    std::string mtime;      // as storage gave it; "0" when it gave none
    std::string version;    // change token of the item
    std::string policy;     // "keep" or "lazy"
    std::string presence;   // "online", "downloading", "downloaded", "uploading", "upload-failed"
    bool pinned = false;    // a folder whose own pin is "keep"
    bool eager = false;     // a file in the keep-local set
    std::optional<std::string> upload_error;

    friend bool operator==(const FinderItemRecord&, const FinderItemRecord&) = default;
};

// The record as compact JSON text: an object with its keys in declared order, "uploadError"
// only when set. Written directly rather than through a JSON tree: a listing reply holds up
// to 20,000 records, and building and freeing a tree of them costs more than the listing.
std::string item_record_json(const FinderItemRecord& record);
// The records as a JSON array, in order.
std::string item_records_json(std::span<const FinderItemRecord> records);

}  // namespace fl::finder
