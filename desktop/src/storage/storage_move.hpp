#pragma once
// Moving or renaming one file or folder in Storage: the service is asked first; when it does
// not handle the move, the storage server's own move action does it. Blocks the calling thread.
#include "bridge/bridge_error.hpp"
#include "storage/storage_session.hpp"

#include <expected>
#include <string_view>

namespace fl::storage {

// from and to are Storage paths. A storage-server refusal carries its text (first 300
// characters, empty when the reply was), code storage and the server's status.
std::expected<void, bridge::BridgeError> move_storage_item(const StorageSession& session, std::string_view from,
                                                           std::string_view to);

}  // namespace fl::storage
