// Background loop passes against the test service on a fake clock.
#include "finder/state_files.hpp"
#include "loop_fixture.hpp"

#include <gtest/gtest.h>

namespace fl::finder {
namespace {

using testing::LoopTest;
using nlohmann::json;

// Drives the background loop one pass at a time and checks what each pass leaves in the shared
// state, the saved files and the recorded events. A test seeds the service or the state, calls
// pass(), and reads the result. Many need two passes, since the first listing of a folder is only
// the baseline that the next is compared with. Expiry is measured on the fake clock, whose signed
// seconds are converted here to match the unsigned times in the state. The last test instead runs
// the whole loop on a thread of its own, in real time.
std::uint64_t now_of(const platform::FakeClock& clock) { return static_cast<std::uint64_t>(clock.unix_seconds()); }

TEST_F(LoopTest, WatchesExpireAtTheirEndAndNeverWithoutOne) {
    const std::uint64_t now = now_of(clock);
    state->pins.set({{"/Storage/Ends", "keep"}, {"/Storage/Forever", "keep"}, {"/Storage/Later", "keep"}});
    // The second number is the end of the watch. An end equal to now has expired, now + 1 has not,
    // and 0 means no end.
    state->watches.set({{"/Storage/Ends", WatchSpan{60, now, now - 60, true, "", ""}},
                        {"/Storage/Forever", WatchSpan{0, 0, now - 60, true, "", ""}},
                        {"/Storage/Later", WatchSpan{60, now + 1, now - 59, true, "", ""}}});
    state->listings.set({{"/Storage/Ends", {{"/Storage/Ends/a", "v"}}}});
    pass();
    // The expired pin stays in the map as "lazy" instead of being erased. As the nearest pin wins,
    // a "keep" pin on a parent would otherwise take over this folder.
    EXPECT_EQ(state->pins.copy(), (Pins{{"/Storage/Ends", "lazy"}, {"/Storage/Forever", "keep"}, {"/Storage/Later", "keep"}}));
    EXPECT_FALSE(state->watches.copy().contains("/Storage/Ends"));
    EXPECT_EQ(state->watches.copy().size(), 2u);
    EXPECT_FALSE(state->listings.copy().contains("/Storage/Ends"));
    // Both files were rewritten in this pass.
    EXPECT_EQ(load_pins(support()).at("/Storage/Ends"), "lazy");
    EXPECT_FALSE(load_watches(support()).contains("/Storage/Ends"));
    EXPECT_TRUE(has_change("/Storage/Ends"));
}

TEST_F(LoopTest, NewFileOfAKeptFolderIsQueuedAnnouncedOnce) {
    service.seed_file(credential, "/Storage/K/before.jpg", "old");
    pass();  // the first listing announces nothing and keeps nothing local
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(payloads("finder-file-arrived").empty());

    service.seed_file(credential, "/Storage/K/new.jpg", "new bytes");
    pass();
    EXPECT_EQ(pending(), std::vector<std::string>{"/Storage/K/new.jpg"});
    EXPECT_TRUE(state->keep_local.copy().contains("/Storage/K/new.jpg"));
    EXPECT_EQ(payloads("finder-file-arrived"), (std::vector<json>{json{{"name", "new.jpg"}}}));
    // The new file is now part of the stored listing, so a further pass finds no difference and
    // must neither announce nor queue it again.
    pass();
    EXPECT_EQ(payloads("finder-file-arrived").size(), 1u);
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_GT(working_set_signals, 0);
}

TEST_F(LoopTest, AMovedFileIsNotNew) {
    // This pass stores the empty listing. Without it the moved file would belong to the first
    // listing, which announces nothing anyway, and the test would prove nothing.
    pass();
    service.seed_file(credential, "/Storage/K/moved.jpg", "moved here");
    auto listed = deep(std::string{kept}, KeepOnly::Yes);
    ASSERT_TRUE(listed && listed->files.size() == 1);
    // The entry carries the version the service really lists, so the pass can recognise the file
    // as the one that was moved here.
    state->moved_items.set({{"/Storage/K/moved.jpg", MovedItem{listed->files[0].version, now_of(clock) + 30}}});
    pass();
    EXPECT_TRUE(pending().empty());
}

TEST_F(LoopTest, DownloadedFilesOfAKeptFolderStayLocal) {
    service.seed_file(credential, "/Storage/K/here.jpg", "x");
    pass();
    // The entry's version, "any", is not the listed one, so the file is kept local on its
    // "downloaded" state alone.
    state->presence.set({{"/Storage/K/here.jpg", PresenceEntry{"downloaded", "any", 1}}});
    pass();
    EXPECT_TRUE(state->keep_local.copy().contains("/Storage/K/here.jpg"));
}

TEST_F(LoopTest, InterestFoldersRefreshForNineSeconds) {
    service.seed_folder(credential, "/Storage/Seen");
    service.seed_folder(credential, "/Storage/Old");
    const std::uint64_t now = now_of(clock);
    // Interest lasts less than nine seconds: an age of 8 is still refreshed, an age of 9 is
    // dropped along with the folder's snapshot.
    state->interest.set({{"/Storage/Seen", now - 8}, {"/Storage/Old", now - 9}});
    state->listing_snapshots.set({{"/Storage/Old", {{"/Storage/Old/x", "v"}}}});
    pass();
    EXPECT_EQ(state->interest.copy().size(), 1u);
    EXPECT_TRUE(state->interest.copy().contains("/Storage/Seen"));
    EXPECT_FALSE(state->listing_snapshots.copy().contains("/Storage/Old"));
    EXPECT_TRUE(state->changed.copy().contains("/Storage/Seen"));  // even with nothing in it

    // The previous pass listed this folder while it was empty, so the photo shows up as a
    // difference.
    service.seed_file(credential, "/Storage/Seen/photo.jpg", "p");
    pass();
    EXPECT_TRUE(has_change("/Storage/Seen/photo.jpg"));
}

// An object-store account's folder is listed by the service; when the service cannot be asked,
// the storage server's (empty) listing of the same path must not count its files as deleted.
TEST_F(LoopTest, AnUnansweredServiceLeavesAnObjectStoreFolderAlone) {
    service.object_account(credential, {{{"path", "/Storage/K/a.jpg"}, {"text", "a"}}});
    pass();
    ASSERT_TRUE(state->listings.copy().at(std::string{kept}).contains("/Storage/K/a.jpg"));
    // The failure is scripted five times so that a repeated request meets it too.
    script_service("/api/storage/files", {{"action", "list"}, {"status", 500}, {"body", "down"}, {"times", 5}});
    pass();
    EXPECT_TRUE(state->listings.copy().at(std::string{kept}).contains("/Storage/K/a.jpg"));
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(journal().back().value("role", "") == "storage");  // the fallback was asked, and ignored
}

TEST_F(LoopTest, WithoutASessionOnlyExpiryAndPruningRun) {
    state->session.set(std::nullopt);
    // This path lies outside the kept folder, so pruning removes it without asking a server; the
    // empty journal confirms that no request went out.
    state->pending.set({"/Storage/Elsewhere/a.jpg"});
    pass();
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(LoopTest, StopDuringASlowListingEndsTheLoopAtOnce) {
    // The reply is held for 4 seconds, longer than the 2 seconds allowed below, so the loop can
    // only pass by leaving the listing unfinished.
    script_storage("dirs", {{"faults", {{"holdRequestMs", 4000}}}});
    // Atomic because the loop's thread sets it while the test's thread polls it.
    std::atomic<bool> ended{false};
    std::thread loop([&] {
        asio::io_context io;
        asio::co_spawn(io, run_bridge_loop(state, stop.receiver()), [&](std::exception_ptr) { ended = true; });
        io.run();
    });
    // The stop has to arrive in the middle of a pass, so wait for the running flag, then allow a
    // moment for the request to go out.
    ASSERT_TRUE(eventually([&] { return state->refresh_running.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    EXPECT_TRUE(eventually([&] { return ended.load(); }, std::chrono::seconds(2)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    // The thread's lambda refers to locals of this test, so it must finish before they go out of
    // scope.
    loop.join();
    // The abandoned pass clears its flag once its listing returns.
    EXPECT_TRUE(eventually([&] { return !state->refresh_running.load(); }));
}

}  // namespace
}  // namespace fl::finder
