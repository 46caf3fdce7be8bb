/*
 * Copies the session out of the optional, or turns its absence into the unauthenticated error.
 */
#include "storage/current_session.hpp"

namespace fl::storage {

std::expected<StorageSession, bridge::BridgeError> current_session(const std::optional<StorageSession>& session) {
    if (!session) return std::unexpected(bridge::BridgeError::unauthenticated(std::string{kNoSessionMessage}));
    return *session;
}

}  // namespace fl::storage
