/*
 * Checks three bridge helpers on plain values, with no server running: the token generator, the
 * check of an authorization header against an expected token, and the JSON body reader. Each
 * returns either a value or an error, so the tests look at both sides. The tests share nothing but
 * kToken and can run in any order.
 */
#include "bridge/bridge_token.hpp"

#include <gtest/gtest.h>

#include <set>

namespace fl::bridge {
namespace {

// Has the 64-digit form that new_bridge_token gives and ends in "f", so the table below can be
// wrong in the last digit only, one digit short or one digit long.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(BridgeToken, SixtyFourLowerCaseHexDigitsFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        auto token = new_bridge_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_EQ(token->size(), 64u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    // The set drops duplicates, so eight entries after eight inserts mean that no token came
    // twice.
    EXPECT_EQ(seen.size(), 8u);
}

TEST(CheckBridgeToken, Table) {
    // The scheme word must match in case and be followed by a blank. Further blanks before or
    // after the token are ignored.
    const std::pair<std::string, bool> cases[] = {
        {"Bearer " + kToken, true},
        {"Bearer  " + kToken, true},
        {"Bearer " + kToken + "  \t", true},
        {"bearer " + kToken, false},
        {"BEARER " + kToken, false},
        {kToken, false},
        {"Bearer" + kToken, false},
        {"Bearer " + kToken.substr(0, 63) + "0", false},
        {"Bearer " + kToken.substr(0, 63), false},
        {"Bearer " + kToken + "0", false},
        {"Bearer ", false},
        {"", false},
    };
    for (const auto& [value, passes] : cases) {
        const auto checked = check_bridge_token(BridgeHeaders{{"authorization", value}}, kToken);
        EXPECT_EQ(checked.has_value(), passes) << value;
        if (!checked) {
            EXPECT_EQ(checked.error(),
                      BridgeError::unauthenticated("Open Ferry Lane Desktop and turn the Mac drive on."));
        }
    }
    EXPECT_FALSE(check_bridge_token(BridgeHeaders{}, kToken));
    // An empty expected token must match nothing. Here the token part of the header is empty too,
    // so a plain comparison would let it pass.
    EXPECT_FALSE(check_bridge_token(BridgeHeaders{{"authorization", "Bearer "}}, ""));
}

TEST(ParseBridgeJson, AnyValueOrBadRequest) {
    EXPECT_TRUE(parse_bridge_json("")->is_null());
    EXPECT_EQ(*parse_bridge_json("{\"path\":\"/Storage/a\"}"), (nlohmann::json{{"path", "/Storage/a"}}));
    EXPECT_EQ(*parse_bridge_json("42"), 42);
    EXPECT_TRUE(parse_bridge_json(" [1,2] ")->is_array());
    // In turn: an object cut short, text after a complete value, a literal cut short, a lone
    // blank, and a string holding a byte that is not UTF-8. The lone blank is refused although
    // empty text reads as null.
    for (std::string_view bad : {"{", "{\"a\":1} x", "nul", " ", "\"\xFF\""}) {
        auto parsed = parse_bridge_json(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error(), BridgeError::bad_request("The request was not valid JSON."));
    }
}

}  // namespace
}  // namespace fl::bridge
