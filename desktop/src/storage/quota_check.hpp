#pragma once
// The quota pre-check of Finder uploads: asks the service how much of the account's storage is
// used and refuses an upload only when the service's own numbers show that it does not fit
// with the uploads already queued. When the service cannot be asked or answers unclearly, the
// upload goes ahead.
#include "bridge/bridge_error.hpp"
#include "bridge/storage_limit.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "storage/storage_session.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>

namespace fl::storage {

// What a refusal needs: the throttle of the "storage-limit" event and where it goes.
struct QuotaRefusal {
    bridge::StorageLimitNotice& notice;
    platform::EventSink& events;
    const platform::Clock& clock;
};

// Passes, or fails with the 413 quota refusal (and the "storage-limit" event, throttled) when
// used + queued_bytes + size is above the total the service reports. A client that cannot be
// built fails with its text (network, 500). Blocks for up to 20 s.
std::expected<void, bridge::BridgeError> fetch_quota(const StorageSession& session, std::uint64_t size,
                                                     std::uint64_t queued_bytes, const QuotaRefusal& refusal);

// Serialises the pre-check with the count of queued bytes, so that two uploads cannot both
// pass on the same free space. It is the one lock held across a network request; it is taken
// on the blocking pool, never on an io thread.
class QuotaGate {
public:
    // fetch_quota with the current queued bytes and, when it passes, size added to them, both
    // under the gate.
    std::expected<void, bridge::BridgeError> admit(const StorageSession& session, std::uint64_t size,
                                                   std::atomic<std::uint64_t>& queued_bytes,
                                                   const QuotaRefusal& refusal);

private:
    std::mutex mutex_;
};

}  // namespace fl::storage
