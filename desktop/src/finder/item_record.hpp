#pragma once
// One Storage item as the bridge reports it to Finder: the storage facts plus the drive's local
// view of the item. Fields in their declared (and written) order.
#include <nlohmann/json.hpp>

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

// The record as a JSON object with its keys in declared order; "uploadError" only when set.
nlohmann::ordered_json item_record_json(const FinderItemRecord& record);
// The records as a JSON array, in order.
nlohmann::ordered_json item_records_json(std::span<const FinderItemRecord> records);

}  // namespace fl::finder
