// The drive's Finder actions through the provider against the real bridge: each reaches the
// app's page as its event (or the Share Folder window), unwatch as a "lazy" policy, and the first
// refused item ends an action.
#include "real_bridge_fixture.hpp"

#include <future>
#include <thread>

namespace fl::finder_extension {
namespace {

using namespace std::chrono_literals;

class RealActionsTest : public RealProviderTest {
protected:
    json last_events;  // the last answer of the peer, for the failure messages

    void SetUp() override {
        RealProviderTest::SetUp();
        (void)events();  // whatever the start left behind
    }
    json events() {
        drive->send_line("events");
        return drive->line();
    }
    // The page events named name that arrive within a few seconds, at least `count` of them.
    std::vector<json> arrived(const std::string& name, std::size_t count) {
        std::vector<json> found;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
            last_events = events();
            for (const auto& e : last_events["main"])
                if (e["event"] == name) found.push_back(e["payload"]);
            if (found.size() < count) std::this_thread::sleep_for(20ms);
        }
        return found;
    }
};

TEST_F(RealActionsTest, CaptionSendSendsEachWatchPathOnceInSelectionOrder) {
    ASSERT_TRUE(system->action("com.ferrylane.desktop.action.caption-send", {"/Storage/hello.txt", kRoot, "/Storage/hello.txt"}));
    const auto sent = arrived("finder-send-caption", 1);
    ASSERT_EQ(sent.size(), 1u) << last_events;
    EXPECT_EQ(sent[0]["paths"], json::array({"/Storage/hello.txt", "/Storage"}));
}

TEST_F(RealActionsTest, SourceRolesGoItemByItemAndTheFirstRefusalEndsTheAction) {
    ASSERT_TRUE(system->action("com.ferrylane.desktop.action.sync-caption-source", {"/Storage/Jobs"}));
    auto assigned = arrived("finder-assign-source", 1);
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0], (json{{"path", "/Storage/Jobs"}, {"role", "both"}}));

    service.seed_folder(credential, "/Storage/Other");
    const auto refused = system->action("com.ferrylane.desktop.action.sync-source",
                                        {"/Storage/Jobs", "/Storage/hello.txt", "/Storage/Other"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description, "Choose a folder.");
    assigned = arrived("finder-assign-source", 1);
    ASSERT_EQ(assigned.size(), 1u);  // the first folder only; the third was never sent
    EXPECT_EQ(assigned[0], (json{{"path", "/Storage/Jobs"}, {"role", "sync"}}));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(arrived("finder-assign-source", 0).empty());
}

TEST_F(RealActionsTest, ShareOpensTheShareFolderWindowForExactlyOneItem) {
    const auto two = system->action("com.ferrylane.desktop.action.share", {"/Storage/Jobs", "/Storage/hello.txt"});
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().description, "Choose one folder to share.");
    EXPECT_TRUE(events()["shareWindow"].is_null());

    ASSERT_TRUE(system->action("com.ferrylane.desktop.action.share", {"/Storage/Jobs"}));
    json window;
    for (int i = 0; i < 200 && window.is_null(); ++i) {
        window = events()["shareWindow"];
        if (window.is_null()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(window.is_array()) << window;
    EXPECT_NE(window.dump().find(R"(__finderSharePath = \"/Storage/Jobs\")"), std::string::npos) << window;
}

TEST_F(RealActionsTest, UnwatchMakesTheFolderLazy) {
    ASSERT_TRUE(bridge->policy("/Storage/Jobs", "keep"));
    ASSERT_NE(bridge->item("/Storage/Jobs")->policy, "lazy");
    ASSERT_TRUE(system->action("com.ferrylane.desktop.action.unwatch", {"/Storage/Jobs"}));
    EXPECT_EQ(bridge->item("/Storage/Jobs")->policy, "lazy");
}

}  // namespace
}  // namespace fl::finder_extension
