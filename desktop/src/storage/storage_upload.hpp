#pragma once
// upload_to_storage: the one upload engine of the Finder drive. A file of 16 MiB and more goes
// in parts when the service takes a multipart upload; others go to an object-store upload
// URL the service hands out (reused between uploads through the state's pool); empty files,
// and every file the service gives no object-store URL for, go to the storage server.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "finder/bridge_state.hpp"
#include "storage/storage_session.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fl::storage {

enum class QuotaCheck {
    Run,   // ask the service whether the file fits first
    Skip,  // the caller has passed the pre-check for this file already
};

struct UploadRequest {
    std::string destination;  // normalised Storage path
    std::filesystem::path local_file;
    std::optional<std::string> transfer_id;  // the transfer board row that shows the progress
    std::uint64_t size = 0;
    QuotaCheck quota = QuotaCheck::Run;
};

// Uploads one file; a failure is a BridgeError with the user's text. Blocking calls run on
// the blocking pool; the object-store send holds a transfer slot of the state's pacer.
asio::awaitable<std::expected<void, bridge::BridgeError>> upload_to_storage(
    std::shared_ptr<finder::FinderBridgeState> state, StorageSession session, UploadRequest request);

// Puts a URL and its token back at the end of the pool (at most 8; the oldest goes first).
// A pair with an empty text is dropped.
void keep_upload_url(finder::FinderBridgeState& state, std::string url, std::string token);
// The oldest pooled pair, if any.
std::optional<finder::UploadUrl> take_upload_url(finder::FinderBridgeState& state);

// The object-store file name check: not blank, no NUL byte, and once percent-decoded no
// segment "." or ".." (empty segments are allowed).
bool check_b2_file_name(std::string_view name);

}  // namespace fl::storage
