// Strict decoding of the bridge's records: one bad key fails the whole reply.
#include "bridge_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fl::finder_extension {
namespace {

using nlohmann::json;

// A record that decodes, with uploadError left out. The tests change one key at a time, so a
// failure can be put down to that key.
json good_record() {
    return {{"path", "/Storage/a.jpg"}, {"name", "a.jpg"}, {"directory", false}, {"size", 12},
            {"mtime", "1700000000"},    {"version", "v1"}, {"policy", "lazy"},   {"presence", "online"},
            {"pinned", false},          {"eager", false}};
}

TEST(BridgeRecords, ItemRecordKeysAreStrict) {
    // The change is applied to a fresh good record; what names the case in a failure message.
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        bool decodes;
    };
    // Null is accepted for the optional uploadError but not for path. The size
    // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit number but lies above the
    // signed maximum of 9223372036854775807, and must be refused rather than wrap to -1. Numbers
    // are not taken for booleans, nor text for numbers.
    const Case cases[] = {
        {"as sent", [](json&) {}, true},
        {"upload error null reads as absent", [](json& r) { r["uploadError"] = nullptr; }, true},
        {"unknown keys are ignored", [](json& r) { r["extra"] = {1, 2}; }, true},
        {"eager missing", [](json& r) { r.erase("eager"); }, false},
        {"path null", [](json& r) { r["path"] = nullptr; }, false},
        {"size as text", [](json& r) { r["size"] = "12"; }, false},
        {"size fractional", [](json& r) { r["size"] = 1.5; }, false},
        {"size beyond 64 bits", [](json& r) { r["size"] = 18446744073709551615ULL; }, false},
        {"directory as number", [](json& r) { r["directory"] = 1; }, false},
        {"upload error as number", [](json& r) { r["uploadError"] = 3; }, false},
    };
    for (const auto& c : cases) {
        // Built anew for each case so that changes do not add up.
        json record = good_record();
        c.change(record);
        EXPECT_EQ(decode_item_record(record).has_value(), c.decodes) << c.what;
    }
    EXPECT_FALSE(decode_item_record(good_record())->uploadError);
    auto failed = good_record();
    failed["uploadError"] = "quota";
    EXPECT_EQ(decode_item_record(failed)->uploadError, "quota");
    EXPECT_EQ(decode_item_record(good_record())->size, 12);
}

TEST(BridgeRecords, OneBadElementFailsTheList) {
    auto bad = good_record();
    bad.erase("pinned");
    // The good element in front does not save the reply; there is no partial result.
    EXPECT_FALSE(decode_list_response({{"items", {good_record(), bad}}}));
    EXPECT_EQ(decode_list_response({{"items", {good_record(), good_record()}}})->size(), 2u);
    // A null list and a reply that is not an object both fail, instead of reading as an empty
    // list.
    EXPECT_FALSE(decode_list_response({{"items", nullptr}}));
    EXPECT_FALSE(decode_list_response(json::array()));
}

TEST(BridgeRecords, AnchorsAreUnsigned) {
    // The library stores the literal 7 as a signed integer, though it would parse the text 7 as an
    // unsigned one. The decoder must therefore go by the value and not only by the stored kind.
    // The largest value here is 2^64 - 1, which an anchor may hold while a size may not.
    for (const auto& [anchor, decodes] : std::vector<std::pair<json, bool>>{
             {7, true}, {0, true}, {18446744073709551615ULL, true}, {-1, false}, {1.5, false}, {"7", false}})
        EXPECT_EQ(decode_anchor_response({{"anchor", anchor}}).has_value(), decodes) << anchor;
    json changes = {{"expired", false}, {"anchor", 3}, {"more", true}, {"updated", {good_record()}}, {"deleted", {"/Storage/x"}}};
    ASSERT_TRUE(decode_changes_response(changes));
    EXPECT_TRUE(decode_changes_response(changes)->more);
    // The same reply decoded a moment ago, so only the negative anchor can make it fail.
    changes["anchor"] = -3;
    EXPECT_FALSE(decode_changes_response(changes));
}

// Absent and empty are different answers: a missing refresh gives no value, while an empty list
// gives a value that holds no paths.
TEST(BridgeRecords, PendingOptionalKeysStayAbsent) {
    const auto minimal = decode_pending_response({{"paths", json::array()}, {"anchor", 7}});
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->anchor, 7u);
    EXPECT_FALSE(minimal->refresh);
    EXPECT_FALSE(minimal->slots);
    EXPECT_FALSE(minimal->uploaded);
    const auto full = decode_pending_response(
        {{"paths", {"/Storage/a"}}, {"anchor", 7}, {"refresh", json::array()}, {"slots", 4}, {"uploaded", {"/Storage/b"}}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->refresh, std::vector<std::string>{});
    EXPECT_EQ(full->slots, 4);
    // Optional means the key may be left out; when it is there with the wrong type, the whole
    // reply fails.
    EXPECT_FALSE(decode_pending_response({{"paths", json::array()}, {"anchor", 7}, {"refresh", "x"}}));
    EXPECT_FALSE(decode_policy_response({{"download", json::array()}}));
}

// Decoding an error body does not itself fail: a body that is not JSON, or is empty, gives two
// absent fields.
TEST(BridgeRecords, ErrorBodiesAreRead) {
    struct Case {
        const char* body;
        std::optional<std::string> error;
        std::optional<std::string> code;
    };
    // A code without a usable error is dropped too: with the number 5 as error, the valid code
    // "quota" is not reported.
    const Case cases[] = {
        {R"({"error":"Gone.","code":"not_found"})", "Gone.", "not_found"},
        {R"({"error":"Gone."})", "Gone.", std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
        {"<html>oops</html>", std::nullopt, std::nullopt},
        {R"({"error":5,"code":"quota"})", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto body = decode_error_body(c.body);
        EXPECT_EQ(body.error, c.error) << c.body;
        EXPECT_EQ(body.code, c.code) << c.body;
    }
}

}  // namespace
}  // namespace fl::finder_extension
