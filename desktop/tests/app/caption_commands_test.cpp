// The caption cache commands as the page calls them: the limit's decoding and the usage record.
#include "app_fixture.hpp"

namespace fl::app::testing {
namespace {

using CaptionCommands = AppFixture;

// Each limit below must be refused. The decoder's own detail may follow the fixed part of the
// text, so errors are compared by their start; an empty error_start, as for the null limit, checks
// the refusal alone and leaves the wording open.
TEST_F(CaptionCommands, PruneRefusesALimitThatIsNotAnUnsignedInteger) {
    start_app();
    struct Case {
        nlohmann::json args;
        std::string error_start;
    };
    const std::string invalid = "invalid args `maxBytes` for command `prune_caption_cache`: ";
    const Case cases[] = {
        {nlohmann::json::object(), "command prune_caption_cache missing required key maxBytes"},
        {{{"maxBytes", -1}}, invalid},
        {{{"maxBytes", 1.5}}, invalid},
        {{{"maxBytes", "1048576"}}, invalid},
        {{{"maxBytes", nullptr}}, ""},
    };
    for (const auto& c : cases) {
        auto answer = call("main", "prune_caption_cache", c.args);
        ASSERT_FALSE(answer) << c.args.dump();
        if (!c.error_start.empty()) {
            EXPECT_TRUE(answer.error().starts_with(c.error_start)) << c.args.dump() << ": " << answer.error();
        }
    }
}

TEST_F(CaptionCommands, AnswersTheUsageRecord) {
    start_app();
    auto root = call("main", "caption_cache_root");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root->get<std::string>(), (home.path() / "Library/Application Support/Ferry Lane Desktop/caption-cache").string());
    std::filesystem::create_directories(std::filesystem::path{root->get<std::string>()} / "thumbs");
    // The temporary stream closes at the end of this statement, so the five bytes are on disk
    // before the usage is counted. As the only file they make appBytes, cacheBytes and thumbsBytes
    // 5 and cacheFiles 1.
    std::ofstream(std::filesystem::path{root->get<std::string>()} / "thumbs/a.jpg") << "12345";
    const nlohmann::json expected = {{"appBytes", 5}, {"cacheBytes", 5},      {"thumbsBytes", 5},
                                     {"previewsBytes", 0}, {"otherCacheBytes", 0}, {"cacheFiles", 1}};
    EXPECT_EQ(call("main", "app_storage_usage"), expected);
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit number. It must decode without
    // overflow, and a cache of 5 bytes is under it, so nothing is pruned and the record stays the
    // same.
    EXPECT_EQ(call("main", "prune_caption_cache", {{"maxBytes", 18446744073709551615ULL}}), expected);
    auto cleared = call("main", "clear_caption_cache");
    ASSERT_TRUE(cleared);
    EXPECT_EQ((*cleared)["cacheFiles"], 0);
}

}  // namespace
}  // namespace fl::app::testing
