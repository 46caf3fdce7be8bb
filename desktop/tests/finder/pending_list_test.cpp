// The pending-download list: order kept, look-ups by value.
#include "finder/pending_list.hpp"

#include <gtest/gtest.h>

namespace fl::finder {
namespace {

TEST(PendingList, KeepsOrderAndCountsRepeats) {
    PendingList list{"/Storage/a", "/Storage/b"};
    EXPECT_FALSE(list.append_unique("/Storage/a"));
    EXPECT_TRUE(list.append_unique("/Storage/c"));
    list.push_back("/Storage/b");  // a repeat pushed by hand stays until both are removed
    EXPECT_EQ(list.front(2), (std::vector<std::string>{"/Storage/a", "/Storage/b"}));
    EXPECT_EQ(list.front(10).size(), 4u);

    bool first = true;
    EXPECT_EQ(list.remove_if([&](const std::string& path) {
        if (path != "/Storage/b" || !first) return false;
        first = false;
        return true;
    }), 1u);
    EXPECT_TRUE(list.contains("/Storage/b"));
    EXPECT_EQ(list.remove_if([](const std::string& path) { return path == "/Storage/b"; }), 1u);
    EXPECT_FALSE(list.contains("/Storage/b"));
    EXPECT_EQ(list, (PendingList{"/Storage/a", "/Storage/c"}));
}

}  // namespace
}  // namespace fl::finder
