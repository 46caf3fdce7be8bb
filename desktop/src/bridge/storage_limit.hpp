#pragma once
// The quota refusal: a storage-full or download-allowance refusal from the service becomes a
// plan-dependent BridgeError, and the windows hear of it with "storage-limit" at most once
// every 20 seconds.
#include "bridge/bridge_error.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace fl::bridge {

enum class QuotaKind {
    Storage,   // an upload would pass the account's storage
    Download,  // the monthly download allowance is used up
};

std::string_view quota_kind_text(QuotaKind kind);

// The user's explanation; top plans ("advanced", "advanced_*", "enterprise") get no upgrade
// advice.
std::string quota_message(QuotaKind kind, std::string_view plan_key);

// When the last "storage-limit" event went out, in Unix seconds (0: never), under its own lock.
class StorageLimitNotice {
public:
    // True, and the time recorded, when an event may go out at now.
    bool claim(std::uint64_t now);

private:
    std::mutex mutex_;
    std::uint64_t last_at_ = 0;
};

// The 413 quota error for this refusal; sends "storage-limit" {kind, message, planKey} to
// every window unless one went out in the last 20 seconds.
BridgeError storage_limit_error(StorageLimitNotice& notice, platform::EventSink& events, const platform::Clock& clock,
                                std::string_view plan_key, QuotaKind kind);

}  // namespace fl::bridge
