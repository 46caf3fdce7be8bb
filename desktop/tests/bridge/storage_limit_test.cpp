/*
 * Checks the texts shown when an account reaches its storage or download limit, and the error that
 * carries them. The message depends on the kind of limit and on the plan, whose name is matched
 * loosely in case and surrounding blanks. Each refusal returns an error, but the event that
 * announces it is held back for a while, with the notice object keeping that memory between calls.
 * A fake clock drives the timing.
 */
#include "bridge/storage_limit.hpp"

#include "fl/settings.hpp"
#include "support/recording_events.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fl::bridge {
namespace {

using namespace std::chrono_literals;

TEST(QuotaMessage, TopPlansGetNoUpgradeAdvice) {
    struct Case {
        std::string_view plan;
        bool top;
    };
    // Case and outer blanks do not matter, including the no-break and ideographic spaces in the
    // last row. A suffix is not accepted in general: "advanced_yearly" counts as a top plan,
    // "enterprise_x" does not.
    const Case cases[] = {
        {"advanced", true},     {" ADVANCED \t", true}, {"advanced_yearly", true}, {"Enterprise", true},
        {"advancedplus", false}, {"advanced-2", false},  {"enterprise_x", false},   {"", false},
        {"basic", false},       {"\xC2\xA0" "enterprise\xE3\x80\x80", true},
    };
    const std::string upgrade = fmt::format("Upgrade to a higher plan at {}", settings::profile_page_url);
    for (const auto& c : cases) {
        const std::string upload = quota_message(QuotaKind::Storage, c.plan);
        const std::string download = quota_message(QuotaKind::Download, c.plan);
        EXPECT_EQ(upload.find(upgrade) == std::string::npos, c.top) << c.plan;
        // For downloads, the top plans are pointed to the support address, and the others are not.
        EXPECT_EQ(download.find(std::string{settings::support_email}) != std::string::npos, c.top) << c.plan;
    }
    EXPECT_EQ(quota_message(QuotaKind::Storage, "advanced"),
              "Uploads have stopped because this file would go past the storage included on this account.");
}

TEST(StorageLimitError, OneEventPerTwentySeconds) {
    platform::FakeClock clock;
    StorageLimitNotice notice;
    testing::RecordingEvents events;
    auto refuse = [&] { return storage_limit_error(notice, events, clock, "basic", QuotaKind::Storage); };

    EXPECT_EQ(refuse().status, 413);  // 0 s: event
    clock.advance(10s);
    EXPECT_EQ(refuse().code, BridgeErrorCode::Quota);  // 10 s: none
    // 25 s is 20 s or more after the first event. The silent refusal at 10 s must not restart the
    // wait, or only 15 s would have passed and no event would come.
    clock.advance(15s);
    refuse();  // 25 s: event
    const auto sent = events.events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "storage-limit");
    EXPECT_EQ(sent[0].payload.dump(),
              nlohmann::json({{"kind", "storage"}, {"message", quota_message(QuotaKind::Storage, "basic")},
                              {"planKey", "basic"}})
                  .dump());
}

TEST(StorageLimitError, ClockBeforeTheEpochAnnouncesEveryTime) {
    // The wall time is 100 s before the epoch and never moves, yet each refusal is announced: a
    // negative time must not silence the notice.
    platform::FakeClock clock{platform::Clock::WallTime{} - 100s};
    StorageLimitNotice notice;
    testing::RecordingEvents events;
    for (int i = 0; i < 3; ++i) storage_limit_error(notice, events, clock, "", QuotaKind::Download);
    EXPECT_EQ(events.events().size(), 3u);
    EXPECT_EQ(events.events()[0].payload["kind"], "download");
}

}  // namespace
}  // namespace fl::bridge
