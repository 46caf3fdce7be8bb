#pragma once
// The bridge's JSON records as the extension reads them. Decoding is strict: a required key
// that is missing, null or of another JSON type fails the whole reply, and so does one bad
// element of a list. Keys not named here are ignored.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::finder_extension {

struct FinderItemRecord {
    std::string path;
    std::string name;
    bool directory = false;
    std::int64_t size = 0;
    std::string mtime;
    std::string version;
    std::string policy;
    std::string presence;
    bool pinned = false;
    bool eager = false;
    std::optional<std::string> uploadError;  // absent or null: none

    bool operator==(const FinderItemRecord&) const = default;
};

struct FinderChangesResponse {
    bool expired = false;
    std::uint64_t anchor = 0;
    bool more = false;
    std::vector<FinderItemRecord> updated;
    std::vector<std::string> deleted;
};

// Missing optional keys stay absent rather than empty: the pull loop tells the two apart.
struct FinderPendingResponse {
    std::vector<std::string> paths;
    std::uint64_t anchor = 0;
    std::optional<std::vector<std::string>> refresh;
    std::optional<std::int64_t> slots;
    std::optional<std::vector<std::string>> uploaded;
};

struct FinderPolicyResponse {
    std::vector<std::string> download;
    std::vector<std::string> evict;
};

struct FinderErrorBody {
    std::optional<std::string> error;
    std::optional<std::string> code;
};

// Why a reply did not decode; the reason is for tests, callers only see that it failed.
using Decoded = std::expected<void, std::string>;

std::expected<FinderItemRecord, std::string> decode_item_record(const nlohmann::json& value);
std::expected<std::vector<FinderItemRecord>, std::string> decode_list_response(const nlohmann::json& value);
std::expected<FinderChangesResponse, std::string> decode_changes_response(const nlohmann::json& value);
std::expected<FinderPendingResponse, std::string> decode_pending_response(const nlohmann::json& value);
std::expected<FinderPolicyResponse, std::string> decode_policy_response(const nlohmann::json& value);
std::expected<std::uint64_t, std::string> decode_anchor_response(const nlohmann::json& value);
std::expected<std::vector<std::string>, std::string> decode_materialize_response(const nlohmann::json& value);
// Lenient by design: anything unreadable is a body without fields.
FinderErrorBody decode_error_body(std::string_view body);

}  // namespace fl::finder_extension
