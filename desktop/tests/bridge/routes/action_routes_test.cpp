// Local-state routes (/v1/interest, /v1/presence, /v1/policy) and the custom actions that end
// in the application's windows, through curl.
#include "route_fixture.hpp"

#include "finder/state_files.hpp"

namespace fl::bridge::testing {
namespace {

using nlohmann::json;

// Adds short ways to read what a route left behind: the application events it sent and the
// position of the change log. The tests compare these after each post, because most of these
// routes reply with no more than ok.
class ActionRoutesTest : public RouteTest {
protected:
    // Gives copies in the order in which the events were recorded, so back() is the latest one.
    std::vector<fl::testing::RecordedEvent> events_named(std::string_view name) const {
        std::vector<fl::testing::RecordedEvent> found;
        for (auto& event : events.events())
            if (event.name == name) found.push_back(event);
        return found;
    }
    // Reads the number inside with(), the same way in which the tests reach other shared state.
    std::uint64_t counter() const { return state->change_log.with([](const auto& log) { return log.counter; }); }
    const json ok = {{"ok", true}};
};

TEST_F(ActionRoutesTest, InterestStampsAndOffersFailedFolders) {
    EXPECT_EQ(post("/v1/interest", {{"path", "/Storage/A"}}).body, ok);
    // The folder still gets its interest stamp; only the offer in the changed set needs a real
    // true.
    EXPECT_EQ(post("/v1/interest", {{"path", "/Storage/B"}, {"failed", "yes"}}).body, ok);  // not a bool: false
    // One entry for each of A and B. The later post for B with failed set to true is what puts it
    // in the changed set.
    EXPECT_EQ(state->interest.copy().size(), 2u);
    EXPECT_TRUE(state->changed.copy().empty());
    post("/v1/interest", {{"path", "/Storage/B"}, {"failed", true}});
    EXPECT_EQ(state->changed.copy(), (finder::PathSet{"/Storage/B"}));
}

TEST_F(ActionRoutesTest, PresenceStoresTheThreeStatesOnly) {
    // Makes K a kept folder. L stays without a pin, so the same download report can be tried in
    // both places.
    state->pins.set({{"/Storage/K", "keep"}});
    EXPECT_EQ(post("/v1/presence", {{"path", "/Storage/K/a.jpg"}, {"state", "evicted"}}).body, ok);
    // An evicted file leaves no presence entry, but the report still moves the change counter.
    EXPECT_TRUE(state->presence.copy().empty());
    EXPECT_EQ(counter(), 1u);

    post("/v1/presence", {{"path", "/Storage/L/b.jpg"}, {"version", 5}});  // online, empty version
    EXPECT_EQ(state->presence.copy().at("/Storage/L/b.jpg").state, "online");
    EXPECT_EQ(state->presence.copy().at("/Storage/L/b.jpg").version, "");
    EXPECT_TRUE(events_named("watch-download-finished").empty());

    post("/v1/presence", {{"path", "/Storage/L/b.jpg"}, {"state", "downloaded"}, {"version", "1:1"}});
    EXPECT_TRUE(events_named("watch-download-finished").empty());  // not under a kept folder
    // Both conditions now hold, the downloaded state and a kept folder above the file, so this is
    // the one post that sends the event.
    post("/v1/presence", {{"path", "/Storage/K/a.jpg"}, {"state", "downloaded"}, {"version", "1:1"}});
    const auto finished = events_named("watch-download-finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].payload, json({{"path", "/Storage/K/a.jpg"}, {"source", "storage"}}));
    // Four posts, four steps: the evicted, online and downloaded reports each count once.
    EXPECT_EQ(counter(), 4u);
    // The entry must also reach the state file, not just the state in memory.
    EXPECT_NE(file(finder::presence_file).find("/Storage/K/a.jpg"), std::string::npos);
}

TEST_F(ActionRoutesTest, PolicyPinsWatchesAndSignals) {
    const json empty_lists = {{"download", json::array()}, {"evict", json::array()}};
    // Policy names are matched with their case. The refusal comes before anything is stored, so
    // the pins stay empty.
    const RouteReply capital = post("/v1/policy", {{"path", "/Storage/A"}, {"policy", "Keep"}});
    EXPECT_EQ(capital.status, 400);
    EXPECT_EQ(capital.body, error_body("bad_request", "Unknown availability."));
    EXPECT_TRUE(state->pins.copy().empty());

    EXPECT_EQ(post("/v1/policy", {{"path", "/Storage/A"}, {"policy", "keep"}}).body, empty_lists);
    EXPECT_EQ(state->pins.copy().at("/Storage/A"), "keep");
    // Keeping a folder also starts a watch on it, with zero seconds and the present clock time as
    // its stamp.
    EXPECT_EQ(state->watches.copy().at("/Storage/A"), (finder::WatchSpan{0, 0, static_cast<std::uint64_t>(clock.unix_seconds()), true, "", ""}));
    // The parent is marked as changed together with the folder itself.
    EXPECT_EQ(state->changed.copy(), (finder::PathSet{"/Storage", "/Storage/A"}));
    EXPECT_EQ(working_set_signals, 1);
    EXPECT_EQ(counter(), 2u);
    EXPECT_NE(file(finder::pins_file).find("keep"), std::string::npos);

    // "keep" over "keep" leaves the watch as it was.
    state->watches.with([](finder::Watches& w) { w["/Storage/A"].seconds = 3600; });
    post("/v1/policy", {{"path", "/Storage/A"}, {"policy", "keep"}});
    EXPECT_EQ(state->watches.copy().at("/Storage/A").seconds, 3600u);

    // A policy that is not text is "lazy": the watch and what hung on it go.
    state->pending.set({"/Storage/A/x.jpg"});
    EXPECT_EQ(post("/v1/policy", {{"path", "/Storage/A"}, {"policy", 1}}).body, empty_lists);
    // The pin is kept with the value "lazy" and not erased, whereas the watch and the pending file
    // below the folder are gone.
    EXPECT_EQ(state->pins.copy().at("/Storage/A"), "lazy");
    EXPECT_TRUE(state->watches.copy().empty());
    EXPECT_TRUE(state->pending.copy().empty());
}

TEST_F(ActionRoutesTest, CaptionSend) {
    // The repeated path is sent once. The number 7 is not text and ends up as "/Storage", the
    // root, so the event carries two paths.
    EXPECT_EQ(post("/v1/caption-send", {{"paths", {"/Storage/a", "/Storage/a", 7}}}).body, ok);
    const auto sent = events_named("finder-send-caption");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, json({{"paths", {"/Storage/a", "/Storage"}}}));
    EXPECT_EQ(windows->tasks(), (std::vector<std::string>{"main"}));

    const json refused = error_body("bad_request", "Choose a file or folder.");
    // An empty list and a text in place of a list get the same refusal. A path outside Storage has
    // its own message.
    EXPECT_EQ(post("/v1/caption-send", {{"paths", json::array()}}).body, refused);
    EXPECT_EQ(post("/v1/caption-send", {{"paths", "/Storage/a"}}).body, refused);
    EXPECT_EQ(post("/v1/caption-send", {{"paths", {"/elsewhere"}}}).body,
              error_body("bad_request", "Path is outside Storage"));

    json many = json::array();
    for (int i = 0; i < 250; ++i) many.push_back("/Storage/f" + std::to_string(i));
    post("/v1/caption-send", {{"paths", many}});
    // Of 250 different paths 200 are passed on, and the request is cut down without an error.
    EXPECT_EQ(events_named("finder-send-caption").back().payload["paths"].size(), 200u);
}

TEST_F(ActionRoutesTest, AssignSourceChecksTheRoleFirst) {
    const RouteReply capital = post("/v1/assign-source", {{"path", "/Storage/S"}, {"role", "Sync"}});
    EXPECT_EQ(capital.body, error_body("bad_request", "Unknown source."));
    // An empty journal shows that the role was refused before the service was asked about the
    // path.
    EXPECT_TRUE(journal().empty());

    // The listing tells folders from files by size: S with -1 is taken as a folder, f.jpg with 1
    // is not.
    script_listing("/Storage", {{"entries", {{{"name", "S"}, {"size", -1}}, {{"name", "f.jpg"}, {"size", 1}}}}});
    EXPECT_EQ(post("/v1/assign-source", {{"path", "/Storage/f.jpg"}, {"role", "both"}}).body,
              error_body("bad_request", "Choose a folder."));
    EXPECT_EQ(post("/v1/assign-source", {{"path", "/Storage/S"}, {"role", "caption"}}).body, ok);
    const auto assigned = events_named("finder-assign-source");
    // One event for three posts: neither the unknown role nor the file sent anything.
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].payload, json({{"path", "/Storage/S"}, {"role", "caption"}}));
    EXPECT_EQ(windows->tasks(), (std::vector<std::string>{"main"}));
}

TEST_F(ActionRoutesTest, ShareOpensTheWindowForFoldersOnly) {
    // The quotes in the name show that the path reaches the window task unchanged.
    script_listing("/Storage", {{"entries", {{{"name", "Shared \"q\""}, {"size", -1}}, {{"name", "f.jpg"}, {"size", 1}}}}});
    EXPECT_EQ(post("/v1/share", {{"path", "/Storage/f.jpg"}}).body, error_body("bad_request", "Choose a folder to share."));
    EXPECT_EQ(post("/v1/share", {{"path", "/Storage/Shared \"q\""}}).body, ok);
    // A name that the listing lacks is reported as not found, unlike a file, which exists but
    // cannot be shared.
    EXPECT_EQ(post("/v1/share", {{"path", "/Storage/missing"}}).status, 404);
    // Of the three posts only the one for the folder opened a window.
    EXPECT_EQ(windows->tasks(), (std::vector<std::string>{"share /Storage/Shared \"q\""}));

    // A hand-off that fails leaves the reply alone.
    windows->fail(true);
    EXPECT_EQ(post("/v1/share", {{"path", "/Storage/Shared \"q\""}}).body, ok);
}

TEST_F(ActionRoutesTest, WatchNotificationsHandOverTheFoldersWatch) {
    // This folder has no watch yet, so the window gets default values: 0 seconds, true and two
    // empty texts.
    EXPECT_EQ(post("/v1/watch-notifications", {{"path", "/Storage/N"}}).body, ok);
    state->watches.set({{"/Storage/W", finder::WatchSpan{600, 0, 1, false, "copy", "/Users/me/In"}}});
    post("/v1/watch-notifications", {{"path", "/Storage/W"}});
    const auto tasks = windows->watch_tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0], (finder::WatchSetupTask{"/Storage/N", 0, true, "", ""}));
    // The task carries the seconds, the flag and both texts of the stored watch, but not its
    // second and third numbers.
    EXPECT_EQ(tasks[1], (finder::WatchSetupTask{"/Storage/W", 600, false, "copy", "/Users/me/In"}));
    // Both posts are answered from local state, without a request to the service.
    EXPECT_TRUE(journal().empty());
}

}  // namespace
}  // namespace fl::bridge::testing
