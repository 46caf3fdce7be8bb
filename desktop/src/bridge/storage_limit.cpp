/*
 * Turns a quota refusal into the error a route returns and, at most once per spacing interval,
 * into an event for the windows. The plan key picks the wording, and the same text goes into both
 * the error and the event. The notice object holds the time of the last event, so callers must
 * share one for the spacing to work.
 */
#include "bridge/storage_limit.hpp"

#include "bridge/bridge_text.hpp"
#include "fl/settings.hpp"

#include <fmt/format.h>

namespace fl::bridge {

namespace {

constexpr std::uint64_t kEventSpacingSeconds = 20;

std::string normalised_plan(std::string_view plan_key) {
    // Blanks are trimmed as Unicode white space, like every other text the bridge trims.
    return ascii_lower(trim_unicode(lossy_utf8(plan_key)));
}

// The underscore is part of the prefix: " Advanced_Team " counts as a top plan, "advancedplus"
// does not.
bool is_top_plan(std::string_view plan_key) {
    const std::string plan = normalised_plan(plan_key);
    return plan == "advanced" || plan.starts_with("advanced_") || plan == "enterprise";
}

}  // namespace

std::string_view quota_kind_text(QuotaKind kind) { return kind == QuotaKind::Download ? "download" : "storage"; }

std::string quota_message(QuotaKind kind, std::string_view plan_key) {
    const bool top = is_top_plan(plan_key);
    if (kind == QuotaKind::Download) {
        if (top)
            return fmt::format(
                "Downloads have stopped because this account has used its monthly download allowance. Email {} if "
                "you'd like to purchase additional monthly download capacity.",
                settings::support_email);
        return fmt::format(
            "Downloads have stopped because this account has used its monthly download allowance. Upgrade to a "
            "higher plan at {} to keep downloading.",
            settings::profile_page_url);
    }
    if (top) return "Uploads have stopped because this file would go past the storage included on this account.";
    return fmt::format(
        "Uploads have stopped because this file would go past the storage included on this account. Upgrade to a "
        "higher plan at {} to keep uploading.",
        settings::profile_page_url);
}

bool StorageLimitNotice::claim(std::uint64_t now) {
    std::lock_guard lock(mutex_);
    // With the last event at 1000, a claim at 1019 is refused and one at 1020 passes. A clock set
    // back counts as no time elapsed. A refused claim leaves `last_at_` alone, so steady refusals
    // cannot postpone the next event.
    if (last_at_ != 0 && (now > last_at_ ? now - last_at_ : 0) < kEventSpacingSeconds) return false;
    last_at_ = now;
    return true;
}

BridgeError storage_limit_error(StorageLimitNotice& notice, platform::EventSink& events, const platform::Clock& clock,
                                std::string_view plan_key, QuotaKind kind) {
    std::string message = quota_message(kind, plan_key);
    // Only the event is limited; every refusal still returns the full error.
    if (notice.claim(static_cast<std::uint64_t>(clock.unix_seconds()))) {
        events.emit_all("storage-limit",
                        nlohmann::json{{"kind", quota_kind_text(kind)}, {"message", message}, {"planKey", plan_key}});
    }
    return BridgeError::quota(std::move(message));
}

}  // namespace fl::bridge
