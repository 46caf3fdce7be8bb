#pragma once
// download_remote_file: fetches one file from an object-store URL ("b2") or the storage
// server ("direct") into "<name>.part" beside the destination, checks its size and renames it
// into place; up to four attempts. Progress goes to the caller's transfer board row. Blocks
// the calling thread: the dispatcher runs it on the blocking pool.
//
// Downloads to one destination run one after the other, since they would share one ".part"
// file. The destination is only ever replaced by a complete file; a failure leaves no ".part".
#include "storage/transfer_board.hpp"
#include "storage/upload_local_file.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace fl::storage {

struct DownloadRemoteFileArgs {
    std::string local_path;
    std::string download_url;
    std::string auth_mode;  // "b2" or "direct"
    std::optional<std::string> access_token;
    std::optional<std::string> server_url;
    std::optional<std::string> api_key;
    std::optional<std::uint64_t> expected_size;
    std::optional<std::string> progress_id;
};

// Null once the file is in place; otherwise the last attempt's message ("Download failed (404
// Not Found — …)", "Incomplete download: got 600 bytes, Content-Length was 1000", ...).
std::expected<nlohmann::json, std::string> download_remote_file(const DownloadRemoteFileArgs& args,
                                                                TransferBoard& board,
                                                                const TransferTiming& timing = {});

}  // namespace fl::storage
