#pragma once
// upload_local_file: sends one local file to an object-store upload URL ("b2", one attempt)
// or to the storage server's upload endpoint ("direct", up to four), streaming it from disk
// and reporting progress to the caller's transfer board row. Blocks the calling thread: the
// dispatcher runs it on the blocking pool.
#include "storage/transfer_board.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace fl::storage {

struct UploadLocalFileArgs {
    std::string local_path;
    std::string upload_url;
    std::string auth_mode;  // "b2" or "direct"
    std::optional<std::string> access_token;
    std::optional<std::string> server_url;
    std::optional<std::string> api_key;
    std::optional<std::uint64_t> expected_size;
    std::optional<std::string> b2_file_name;  // already percent-encoded
    std::optional<std::string> progress_id;
};

// The pauses between attempts (attempt number times the step) and the stall limit; tests
// shorten the stall limit.
struct TransferTiming {
    std::chrono::milliseconds retry_step{400};
    std::chrono::milliseconds stall_limit{std::chrono::seconds{120}};
};

// Null once the server took the file; otherwise the last attempt's message ("Upload failed
// (503 Service Unavailable)", "Network error: …", "File size changed before upload (was 10,
// now 11)", ...). Nothing is written locally. The board row is the caller's: only its progress
// changes here.
std::expected<nlohmann::json, std::string> upload_local_file(const UploadLocalFileArgs& args, TransferBoard& board,
                                                             const TransferTiming& timing = {});

}  // namespace fl::storage
