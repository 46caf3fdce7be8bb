#pragma once
// The signed-in session every Finder bridge operation works with.
#include "bridge/bridge_error.hpp"
#include "storage/storage_session.hpp"

#include <expected>
#include <optional>

namespace fl::storage {

inline constexpr std::string_view kNoSessionMessage = "Open Ferry Lane Desktop and turn the Mac drive on.";

// A copy of the session, or the 401 unauthenticated error when there is none. The caller holds
// the lock that guards session while this runs.
std::expected<StorageSession, bridge::BridgeError> current_session(const std::optional<StorageSession>& session);

}  // namespace fl::storage
