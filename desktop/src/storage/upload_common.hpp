#pragma once
// What the single and the multipart upload share: their refusal texts, the object-store send
// of one body, and how an attempt's failure is judged.
#include "bridge/bridge_error.hpp"
#include "finder/bridge_state.hpp"
#include "net/http_request.hpp"
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace fl::storage {

inline constexpr std::uint64_t kSingleUploadMax = 5'368'709'120;  // 5 GiB
inline constexpr std::string_view kOverSingleLimit =
    "Files larger than 5 GB upload in parts. Storage did not start that upload.";
inline constexpr std::string_view kOverPartLimit = "Files larger than 10 TB are not uploaded.";
inline constexpr std::string_view kAddressRefused = "The storage upload address was not accepted.";
inline constexpr std::string_view kMissingFileName = "The storage upload is missing its file name.";
inline constexpr std::string_view kUsageNotUpdated =
    "The file reached Storage, but the account usage could not be updated.";
inline constexpr std::string_view kNoUploadPart = "Storage did not return an upload part.";
inline constexpr std::string_view kPartStopped = "A part of the upload stopped.";
inline constexpr std::string_view kLargeNotConfirmed =
    "Storage did not confirm the uploaded parts, so the upload was cancelled.";

// How often a completion (single upload) or a finish (multipart upload) is tried, and the
// pause after each unconfirmed try.
inline constexpr int kConfirmTries = 3;
inline constexpr std::chrono::milliseconds kConfirmPause{400};

// A member that is a text, else the empty text.
std::string text_member(const nlohmann::json& reply, std::string_view name);
bool true_member(const nlohmann::json& reply, std::string_view name);

// The storage-full refusal for this drive's account (code quota, 413).
bridge::BridgeError quota_refusal(finder::FinderBridgeState& state, const StorageSession& session);

// A refusing reply: its text cut to 300 characters when not blank, else "Upload failed ({})".
bridge::BridgeError refusal_error(int status, std::string_view text);

// An attempt's failure, and whether it happened on our side (the local file), where trying
// again cannot help.
struct AttemptFailure {
    bridge::BridgeError error;
    bool local = false;
};

// First attempts failing with these statuses get a second one.
bool is_retried_status(std::uint16_t status);
// Failures with these statuses make the pacer back off.
bool slows_down(std::uint16_t status);

struct ObjectStoreSend {
    std::string url;
    std::vector<net::HttpHeader> headers;
    net::ProducedBody body;
    std::optional<std::chrono::milliseconds> time_limit;
    const std::optional<std::string>* local_failure = nullptr;  // the body's own failure text
};

// POSTs a body to the object store with the shared transfer client. A 2xx reply gives its
// text; a failed send "Could not reach storage: …" (unreachable, 503), or the body's local
// failure as it is (storage, 500); another status the refusal text with that status.
std::expected<std::string, AttemptFailure> send_to_object_store(ObjectStoreSend send, const net::CancelToken& cancel);

// "" for "/Storage/a.txt" -> "/Storage"; the last "/"-separated segment, all of it without "/".
std::string last_segment(std::string_view path);

}  // namespace fl::storage
