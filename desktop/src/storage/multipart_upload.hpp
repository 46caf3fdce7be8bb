#pragma once
// The multipart upload: the service starts a large file, hands out part URLs in batches of up
// to 32, the parts go straight to the object store, several at once (each holding a transfer
// slot), each followed by its SHA-1, and the service finishes the file from the list of part
// digests. Any failure after the start, but a storage-full finish, cancels the upload.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "finder/bridge_state.hpp"
#include "storage/storage_session.hpp"
#include "storage/storage_upload.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

namespace fl::storage {

enum class UploadOutcome {
    Uploaded,            // the file is in storage
    NotUsed,             // the service did not take a multipart upload for this file
    ServiceUnavailable,  // the service answered the start with nothing usable
};

asio::awaitable<std::expected<UploadOutcome, bridge::BridgeError>> upload_multipart(
    std::shared_ptr<finder::FinderBridgeState> state, StorageSession session, UploadRequest request);

// Exactly count part URLs with their tokens, or "Storage did not return an upload part."
// (503). Blocks: run it on the blocking pool.
std::expected<std::vector<finder::UploadUrl>, bridge::BridgeError> request_part_urls(const StorageSession& session,
                                                                                    std::string_view file_id,
                                                                                    std::size_t count);

// One part's own time limit: 1,200 s plus a second per 64 KiB, at most 7,200 s.
std::chrono::seconds part_time_limit(std::uint64_t length);

}  // namespace fl::storage
