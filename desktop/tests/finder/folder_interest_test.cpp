// Folders Finder is looking at: the newest 12 are kept, with their snapshots.
#include "finder/folder_interest.hpp"

#include "finder_fixture.hpp"

#include <gtest/gtest.h>

namespace fl::finder {
namespace {

using namespace std::chrono_literals;

class FolderInterestTest : public testing::FinderStateTest {};

TEST_F(FolderInterestTest, ThirteenthFolderDropsTheOldestWithItsSnapshot) {
    // Two folders share the oldest stamp: path order decides which goes first.
    note_folder_interest(*state, "/Storage/b", ReadFailed::No);
    note_folder_interest(*state, "/Storage/a", ReadFailed::No);
    state->listing_snapshots.set({{"/Storage/a", {{"/Storage/a/x", "1:1"}}}, {"/Storage/b", {{"/Storage/b/x", "1:1"}}}});
    for (int i = 0; i < 10; ++i) {
        clock.advance(1s);
        note_folder_interest(*state, "/Storage/f" + std::to_string(i), ReadFailed::No);
    }
    EXPECT_EQ(state->interest.copy().size(), 12u);

    clock.advance(1s);
    note_folder_interest(*state, "/Storage/new", ReadFailed::No);
    const auto interest = state->interest.copy();
    EXPECT_EQ(interest.size(), 12u);
    EXPECT_EQ(interest.count("/Storage/a"), 0u);
    EXPECT_EQ(interest.count("/Storage/b"), 1u);
    EXPECT_EQ(interest.at("/Storage/new"), static_cast<std::uint64_t>(clock.unix_seconds()));
    EXPECT_EQ(state->listing_snapshots.copy().count("/Storage/a"), 0u);
    EXPECT_EQ(state->listing_snapshots.copy().count("/Storage/b"), 1u);

    // Noting a folder again renews its stamp rather than adding it.
    note_folder_interest(*state, "/Storage/b", ReadFailed::No);
    EXPECT_EQ(state->interest.copy().size(), 12u);
    EXPECT_TRUE(state->changed.copy().empty());
}

TEST_F(FolderInterestTest, FailedReadOffersTheFolderAgain) {
    note_folder_interest(*state, "/Storage/A", ReadFailed::Yes);
    EXPECT_EQ(state->changed.copy(), (PathSet{"/Storage/A"}));
}

}  // namespace
}  // namespace fl::finder
