/*
 * Checks how parse_command_line() reads its positional arguments: the folder, the delete word and
 * the start time in seconds. A missing folder fails the whole parse, while a word or time that is
 * not accepted just leaves its field at No or empty.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fl::camlink {
namespace {

std::optional<CommandLine> parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLine, TheFolderIsRequiredAndMadeAbsolute) {
    EXPECT_FALSE(parse({}));
    const auto line = parse({"shots"});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->folder, std::filesystem::current_path() / "shots");
    EXPECT_EQ(line->delete_from_card, DeleteFromCard::No);
    EXPECT_FALSE(line->started);
    // An absolute folder stays as it is, and arguments after the third do no harm.
    EXPECT_EQ(parse({"/tmp/x", "keep", "1", "extra", "more"})->folder, "/tmp/x");
}

TEST(CommandLine, OnlyLowerCaseDeleteDeletes) {
    struct Case {
        std::string_view flag;
        DeleteFromCard expected;
    };
    for (const auto& c : std::vector<Case>{{"delete", DeleteFromCard::Yes},
                                           {"DELETE", DeleteFromCard::No},
                                           {"Delete", DeleteFromCard::No},
                                           {"keep", DeleteFromCard::No},
                                           {"", DeleteFromCard::No}}) {
        EXPECT_EQ(parse({"/f", c.flag})->delete_from_card, c.expected) << c.flag;
    }
}

TEST(CommandLine, StartSeconds) {
    using std::chrono::system_clock;
    struct Case {
        std::string_view text;
        std::optional<std::chrono::milliseconds> since_epoch;
    };
    // Fractions are kept: 1700000000.25 s becomes 1'700'000'000'250 ms. Zero and negative times
    // are refused, and so are "nan" and "inf", which floating-point parsers commonly accept. The
    // whole text must be the number, so a space on either side refuses it.
    const std::vector<Case> cases{
        {"1700000000", std::chrono::milliseconds{1'700'000'000'000}},
        {"1700000000.25", std::chrono::milliseconds{1'700'000'000'250}},
        {"0.5", std::chrono::milliseconds{500}},
        {"0", {}},
        {"-5", {}},
        {"abc", {}},
        {" 1700000000", {}},
        {"1700000000 ", {}},
        {"", {}},
        {"nan", {}},
        {"inf", {}},
    };
    for (const auto& c : cases) {
        const auto started = parse({"/f", "keep", c.text})->started;
        if (!c.since_epoch) {
            EXPECT_FALSE(started) << c.text;
            // An empty started must not be dereferenced below.
            continue;
        }
        ASSERT_TRUE(started) << c.text;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(started->time_since_epoch()), *c.since_epoch)
            << c.text;
    }
}

}  // namespace
}  // namespace fl::camlink
