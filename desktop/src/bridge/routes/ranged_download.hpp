#pragma once
// The ranged download of a large file of known size: pieces of the part plan fetched in
// parallel into an assembly file, each holding a transfer slot, and sent to Finder strictly in
// order. Finder's head goes out once the first piece's ranged reply has been accepted, and the
// first piece's bytes follow as they are written, so that a large file starts arriving within
// the time the extension waits for a first byte.
#include "bridge/asio.hpp"
#include "bridge/bridge_error.hpp"
#include "bridge/routes/finder_link.hpp"
#include "finder/bridge_state.hpp"
#include "storage/storage_download.hpp"
#include "storage/storage_session.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace fl::bridge::routes {

inline constexpr std::string_view kOnePiece = "The download is one piece.";
inline constexpr std::string_view kPieceStopped = "A piece of the download stopped.";
inline constexpr std::string_view kWrongPiece = "Storage did not return that piece of the file.";
inline constexpr std::string_view kPieceTooLong = "Storage returned more than the requested piece.";
inline constexpr std::string_view kPieceShort = "A piece of the download was the wrong size.";
inline constexpr std::string_view kSlowDown = "The download was asked to slow down.";
inline constexpr std::string_view kStoppedAfterHead = "The download stopped after Finder had started receiving it.";

struct RangedSource {
    std::shared_ptr<finder::FinderBridgeState> state;
    storage::StorageSession session;
    storage::ObjectStoreTicket ticket;
    std::string path;  // Storage path, for the assembly of the storage request
    std::uint64_t size = 0;
    std::string hold_id;  // transfer-board entry of the download
};

// Success once every piece reached Finder and the end marker went out. A failure after the
// head is `closed` (nothing more may be written); before it, the first failure recorded, and
// the caller may still fetch the file another way. The assembly file is always deleted and
// every piece has ended when this returns.
asio::awaitable<std::expected<void, BridgeError>> stream_bridge_download(FinderLink& link, const RangedSource& source);

}  // namespace fl::bridge::routes
