// The quota pre-check against the test service's quota answers.
#include "fl/settings.hpp"
#include "service_session.hpp"
#include "storage/quota_check.hpp"
#include "support/recording_events.hpp"

#include <fmt/format.h>

namespace fl::storage {
namespace {

using nlohmann::json;

// An integer, so the fractions in the tables are exact: 4 * kGB / 10 is 400,000,000.
constexpr std::uint64_t kGB = 1'000'000'000;

class QuotaCheckTest : public ServiceSessionTest {
protected:
    bridge::StorageLimitNotice notice;
    testing::RecordingEvents events;
    platform::FakeClock clock;
    // Declared last because members are built in declaration order and this one takes the three
    // above it. The fake clock is not moved by any test here, so refusals within one test share
    // one moment.
    QuotaRefusal refusal{notice, events, clock};
};

TEST_F(QuotaCheckTest, RefusesOnlyWhatTheNumbersShowDoesNotFit) {
    struct Case {
        const char* name;
        json quota;
        std::uint64_t queued;
        std::uint64_t size;
        bool refused;
    };
    // Refusal needs used + queued + size to be above the total. In billions, 9 + 0.5 + 0.4 = 9.9
    // fits in 10, 9 + 0.5 + 0.6 = 10.1 does not, and exactly 10 still fits. In the saturating row
    // a wrapping sum of 1 + UINT64_MAX + 1 would come out as 1 and seem to fit. A missing or
    // fractional used size counts as 0: with 5.5 counted, a size of 10 would be refused. A total
    // that is absent, zero, negative or text means no limit.
    const Case cases[] = {
        {"fits", {{"used_quota_size", 9 * kGB}, {"total_quota_size", 10 * kGB}}, kGB / 2, 4 * kGB / 10, false},
        {"too big", {{"used_quota_size", 9 * kGB}, {"total_quota_size", 10 * kGB}}, kGB / 2, 6 * kGB / 10, true},
        {"exactly full", {{"used_quota_size", 9 * kGB}, {"total_quota_size", 10 * kGB}}, 0, kGB, false},
        {"saturating", {{"used_quota_size", 1}, {"total_quota_size", 10 * kGB}}, UINT64_MAX, 1, true},
        {"no used", {{"total_quota_size", 10}}, 0, 11, true},
        {"used not whole", {{"used_quota_size", 5.5}, {"total_quota_size", 10}}, 0, 10, false},
        {"no limit", {{"used_quota_size", 9 * kGB}, {"total_quota_size", 0}}, 0, kGB, false},
        {"no total", {{"used_quota_size", 9 * kGB}}, 0, kGB, false},
        {"negative total", {{"used_quota_size", 0}, {"total_quota_size", -5}}, 0, kGB, false},
        {"text total", {{"used_quota_size", 0}, {"total_quota_size", "10"}}, 0, kGB, false},
    };
    for (const auto& c : cases) {
        service.set_quota(username, c.quota);
        // The size goes before the queued bytes here, the reverse of their order in Case; both are
        // std::uint64_t, so the compiler would not catch a swap.
        const auto result = fetch_quota(session(), c.size, c.queued, refusal);
        EXPECT_EQ(!result, c.refused) << c.name;
        if (!result) {
            EXPECT_EQ(result.error().status, 413) << c.name;
            EXPECT_EQ(result.error().code, bridge::BridgeErrorCode::Quota) << c.name;
            EXPECT_EQ(result.error().message,
                      fmt::format("Uploads have stopped because this file would go past the storage included on this "
                                  "account. Upgrade to a higher plan at {} to keep uploading.",
                                  settings::profile_page_url));
        }
    }
    // One storage-limit event for the refusals within 20 s.
    const auto sent = events.events();
    // Three rows are refused, yet one event is expected. The assertion is fatal so that sent[0] is
    // not read from an empty list.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].name, "storage-limit");
    EXPECT_EQ(sent[0].payload["kind"], "storage");
}

TEST_F(QuotaCheckTest, LetsTheUploadGoWhenTheServiceCannotSay) {
    struct Case {
        const char* name;
        json rule;
    };
    // Where a body carries numbers, they say 10 used of 1, so the upload would be refused if they
    // were believed. Letting it through shows that a 500 status or a truncated body makes the
    // numbers count for nothing.
    const Case cases[] = {
        {"server error", {{"status", 500}, {"json", {{"used_quota_size", 10}, {"total_quota_size", 1}}}}},
        {"not json", {{"status", 200}, {"body", "<html></html>"}}},
        {"not an object", {{"status", 200}, {"json", json::array({1})}}},
        {"cut off", {{"status", 200}, {"body", R"({"used_quota_size": 10, "total_quota_size": 1})"},
                     {"faults", {{"closeAfterBytes", 10}}}}},
    };
    for (const auto& c : cases) {
        auto rule = c.rule;
        rule["credential"] = credential;
        rule["pathPrefix"] = "/api/quota/";
        // One use per rule, so that a row's reply is spent by its own request and does not answer
        // the next row's.
        rule["times"] = 1;
        service.add_rule(rule);
        EXPECT_TRUE(fetch_quota(session(), kGB, 0, refusal)) << c.name;
    }
    auto s = session();
    s.app_api_base = testing::unreachable_url(testing::kApiHost);
    EXPECT_TRUE(fetch_quota(s, kGB, 0, refusal));
    EXPECT_TRUE(events.events().empty());
}

TEST_F(QuotaCheckTest, AsksNothingForAnEmptyFileOrWithoutAToken) {
    // With 10 used of 1, an answer from the service would refuse a non-empty file.
    service.set_quota(username, {{"used_quota_size", 10}, {"total_quota_size", 1}});
    EXPECT_TRUE(fetch_quota(session(), 0, 0, refusal));
    auto s = session();
    s.app_token = " ";
    EXPECT_TRUE(fetch_quota(s, 100, 0, refusal));
    s = session();
    // A plain-HTTP base for the service host is treated like a missing token: the upload goes
    // ahead and the credential is not sent.
    s.app_api_base = service.plain_url(testing::kApiHost);
    EXPECT_TRUE(fetch_quota(s, 100, 0, refusal));
    EXPECT_TRUE(journal().empty());
}

TEST_F(QuotaCheckTest, EncodesTheUserAndServerInTheUrl) {
    auto s = session();
    // The space becomes %20 in the URL path but stays a space in the x-username header. The server
    // address loses both trailing slashes and keeps its port before it is encoded.
    s.username = "anna " + username;
    s.server_url = "https://storage.ferrylane.localhost:8443//";
    EXPECT_TRUE(fetch_quota(s, 1, 0, refusal));
    const auto sent = journal();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["method"], "GET");
    EXPECT_EQ(sent[0]["url"], "/api/quota/anna%20" + username + "?server=https%3A%2F%2Fstorage.ferrylane.localhost%3A8443");
    EXPECT_EQ(sent[0]["headers"]["x-username"], "anna " + username);
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + credential);
}

TEST_F(QuotaCheckTest, TheGateCountsWhatItAdmits) {
    service.set_quota(username, {{"used_quota_size", 0}, {"total_quota_size", 100}});
    QuotaGate gate;
    std::atomic<std::uint64_t> queued{0};
    // Admission adds the size to queued, which is how the gate sees uploads the service has not
    // yet counted. The first 60 of 100 raises it to 60; the second would make 120, so it is
    // refused and the counter must stay at 60.
    EXPECT_TRUE(gate.admit(session(), 60, queued, refusal));
    EXPECT_EQ(queued.load(), 60U);
    const auto second = gate.admit(session(), 60, queued, refusal);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().status, 413);
    EXPECT_EQ(queued.load(), 60U);
}

}  // namespace
}  // namespace fl::storage
