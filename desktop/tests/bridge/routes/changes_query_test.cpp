// The query reader of /v1/changes.
#include "bridge/routes/changes_query.hpp"

#include <gtest/gtest.h>

namespace fl::bridge::routes {
namespace {

// Reading never fails: a since that is not a plain 64-bit number becomes 0, and a refused folder
// is left unset. A plus stays a plus and is not turned into a blank, since " 1" gives 0 while
// "+42" gives 42. When a key is repeated the last one counts, even if it is refused and an earlier
// one was good. An empty folder means "/Storage"; a missing one stays unset.
TEST(ChangesQuery, ReadsSinceAndFolder) {
    const struct {
        std::string_view query;
        ChangesQuery read;
    } cases[] = {
        {"", {0, std::nullopt}},
        {"since=42", {42, std::nullopt}},
        {"since=+42", {42, std::nullopt}},
        {"since=%2B42&folder=%2FStorage%2FA", {42, "/Storage/A"}},
        {"since=18446744073709551615", {18446744073709551615u, std::nullopt}},
        {"since=18446744073709551616", {0, std::nullopt}},
        {"since=", {0, std::nullopt}},
        {"since=+", {0, std::nullopt}},
        {"since=++1", {0, std::nullopt}},
        {"since=-1", {0, std::nullopt}},
        {"since=1.0", {0, std::nullopt}},
        {"since= 1", {0, std::nullopt}},
        {"since", {0, std::nullopt}},
        {"since=1=2", {0, std::nullopt}},
        {"Since=5&since=6&since=7", {7, std::nullopt}},
        {"folder=/Storage/A&folder=/etc", {0, std::nullopt}},  // the last one counts, and is refused
        {"folder=/etc&folder=/Storage/B/", {0, "/Storage/B"}},
        {"folder=", {0, "/Storage"}},
        {"folder=/Storage/../x", {0, std::nullopt}},
        {"x=1&&since=3&", {3, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_changes_query(c.query), c.read) << c.query;
}

}  // namespace
}  // namespace fl::bridge::routes
