/*
 * Checks the status and error lines the watcher writes as cameras are plugged in, opened,
 * catalogued and unplugged. The helpers build whole JSON lines, so key order and wording are part
 * of every comparison. Most tests start the watcher, act through the scripted browser or camera,
 * and read the sink with take_lines(); a bare take_lines() throws away lines that another test
 * covers. Ready reports need pass(), because they come from a delay on the fake clock.
 */
#include "camlink_fixture.hpp"

#include <gmock/gmock.h>

namespace fl::camlink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string waiting = R"({"event":"status","state":"waiting","message":"Waiting for a camera. Not ready to shoot yet."})";

// Takes two names because a camera without a usable one is "Camera" in the name field but "the
// camera" in the message.
std::string accepted(const std::string& name, const std::string& spoken) {
    return R"({"event":"status","state":"connecting","name":")" + name + R"(","message":"Connecting to )" + spoken +
           R"(. Not ready to shoot yet."})";
}
std::string catalogued(const std::string& name) {
    return R"({"event":"status","state":"connecting","name":")" + name + R"(","message":"Connecting to )" + name +
           R"(. The camera is still opening. Do not shoot yet."})";
}
std::string ready(const std::string& name) {
    return R"({"event":"status","state":"ready","name":")" + name + R"(","message":"Connected to )" + name +
           R"(. Ready to shoot."})";
}
// Has no name field: it is written after an unplug, when the cameras left are all still opening.
const std::string nameless_connecting =
    R"({"event":"status","state":"connecting","message":"Connecting to the camera. Not ready to shoot yet."})";

using CamlinkLines = CamlinkFixture;

TEST_F(CamlinkLines, StartUpWritesTheWaitingLineAndBrowsesLocalCameras) {
    // Built by hand, since start() would take away the very line under test.
    watcher = Camlink::create({folder, start_time, DeleteFromCard::No}, browser, loop, sink);
    watcher->start();
    EXPECT_THAT(take_lines(), ElementsAre(waiting));
    EXPECT_EQ(browser.browsed_device_type_mask(), 257u);
    EXPECT_TRUE(browser.is_browsing());
}

TEST_F(CamlinkLines, ACameraGoesFromConnectingToReadyOneAndAHalfSecondsAfterItsCatalogue) {
    start();
    auto camera = browser.make_camera("Canon EOS R5");
    browser.plug(camera);
    EXPECT_THAT(take_lines(), ElementsAre(accepted("Canon EOS R5", "Canon EOS R5")));
    EXPECT_EQ(camera->open_requests(), 1);
    camera->report_session_opened(std::nullopt);
    // An opened session writes nothing by itself; the next line comes with the catalogue.
    EXPECT_THAT(take_lines(), IsEmpty());
    deliver_catalogue(*camera, {});
    EXPECT_THAT(take_lines(), ElementsAre(catalogued("Canon EOS R5")));
    // One millisecond short of the delay, then the last one: 1499 + 1 = 1500 ms. Written as
    // numbers, this fails if ready_delay itself changes.
    pass(1499ms);
    EXPECT_THAT(take_lines(), IsEmpty());
    pass(1ms);
    EXPECT_THAT(take_lines(), ElementsAre(ready("Canon EOS R5")));
}

// The first line treats an empty and an absent name alike. The later lines differ: an empty name
// stays empty, an absent one becomes "Camera".
TEST_F(CamlinkLines, EmptyAndAbsentNamesFollowTheirOwnRules) {
    start();
    auto unnamed = browser.make_camera("");
    browser.plug(unnamed);
    deliver_catalogue(*unnamed, {});
    pass(ready_delay);
    EXPECT_THAT(take_lines(), ElementsAre(accepted("Camera", "the camera"), catalogued(""), ready("")));

    auto absent = browser.make_camera(std::nullopt);
    browser.plug(absent);
    deliver_catalogue(*absent, {});
    pass(ready_delay);
    EXPECT_THAT(take_lines(), ElementsAre(accepted("Camera", "the camera"), catalogued("Camera"), ready("Camera")));
}

TEST_F(CamlinkLines, PhonesTabletsAndDevicesOutsideTheMaskAreIgnored) {
    start();
    struct Case {
        std::optional<std::string> name;
        im::DeviceKind kind;
        im::DeviceLocation location;
    };
    // Each device is ruled out for one reason: the first two by name, in whatever case, the third
    // by its kind and the fourth by its location.
    const std::vector<Case> cases{
        {"IPHONE 15 Pro", im::DeviceKind::Camera, im::DeviceLocation::Local},
        {"Kim's iPad", im::DeviceKind::Camera, im::DeviceLocation::Local},
        {"Flatbed", im::DeviceKind::Scanner, im::DeviceLocation::Local},
        {"Shared Nikon", im::DeviceKind::Camera, im::DeviceLocation::Shared},
    };
    for (const auto& c : cases) {
        auto device = browser.make_camera(c.name, c.kind, c.location);
        browser.plug(device);
        EXPECT_EQ(device->open_requests(), 0) << *c.name;
        // A null delegate shows that the watcher did not attach itself to the device.
        EXPECT_EQ(device->delegate(), nullptr) << *c.name;
        // Unplugged before the lines are read, so the departure of an ignored device must be
        // silent too.
        browser.unplug(device);
        EXPECT_THAT(take_lines(), IsEmpty()) << *c.name;
    }
}

TEST_F(CamlinkLines, AFailedSessionWritesOneErrorAndNoReadyLine) {
    start();
    auto camera = browser.make_camera("Nikon Z8");
    browser.plug(camera);
    take_lines();
    camera->report_session_opened(im::Error{"The camera could not be opened."});
    // Well past the 1.5 s delay, so a late ready line would show up here.
    pass(5s);
    EXPECT_THAT(take_lines(), ElementsAre(R"({"event":"error","message":"The camera could not be opened."})"));
    browser.unplug(camera);
    EXPECT_THAT(take_lines(), ElementsAre(waiting));
}

TEST_F(CamlinkLines, UnpluggingWritesWhatTheRemainingCamerasAllow) {
    start();
    auto first = ready_camera("Camera A");
    auto second = ready_camera("Camera A");
    take_lines();
    browser.unplug(first);
    EXPECT_THAT(take_lines(), IsEmpty()) << "the other camera is still ready";
    browser.unplug(second);
    EXPECT_THAT(take_lines(), ElementsAre(waiting));

    auto opening = browser.make_camera("Opening");
    auto also_opening = browser.make_camera("Also opening");
    browser.plug(opening);
    browser.plug(also_opening);
    take_lines();
    browser.unplug(opening);
    // One camera is left, still opening, and the line does not name it.
    EXPECT_THAT(take_lines(), ElementsAre(nameless_connecting));
}

// Cameras are told apart by identity, not by name. Were they keyed by name, unplugging the ready
// twin could drop both, or leave the second one counted as ready.
TEST_F(CamlinkLines, TwoCamerasOfOneNameAreTrackedApart) {
    start();
    auto first = browser.make_camera("Twin");
    auto second = browser.make_camera("Twin");
    browser.plug(first);
    browser.plug(second);
    deliver_catalogue(*first, {});
    pass(ready_delay);
    EXPECT_THAT(take_lines(), ElementsAre(accepted("Twin", "Twin"), accepted("Twin", "Twin"), catalogued("Twin"),
                                          ready("Twin")));
    browser.unplug(first);
    EXPECT_THAT(take_lines(), ElementsAre(nameless_connecting)) << "the second twin is not ready yet";
}

TEST_F(CamlinkLines, NoReadyReportForACameraThatLeftOrClosedDuringTheWait) {
    start();
    auto removed = browser.make_camera("Removed");
    auto closed = browser.make_camera("Closed");
    auto staying = browser.make_camera("Staying");
    for (const auto& camera : {removed, closed, staying}) {
        browser.plug(camera);
        deliver_catalogue(*camera, {});
    }
    take_lines();
    // All three delays began at the same moment, so the removal and the closing fall 500 ms into a
    // 1500 ms wait. The full ready_delay that follows reaches 2000 ms, past the point where each
    // would have reported.
    pass(500ms);
    browser.unplug(removed);
    closed->report_session_closed(std::nullopt);
    take_lines();
    pass(ready_delay);
    EXPECT_THAT(take_lines(), ElementsAre(ready("Staying")));
}

TEST_F(CamlinkLines, TheWatcherGoneMeansNoReadyReport) {
    start();
    auto camera = browser.make_camera("Leica");
    browser.plug(camera);
    deliver_catalogue(*camera, {});
    take_lines();
    // The delay is still waiting in the loop when the fixture lets go of the watcher. Running it
    // afterwards must write nothing.
    watcher.reset();
    pass(ready_delay);
    EXPECT_THAT(take_lines(), IsEmpty());
}

}  // namespace
}  // namespace fl::camlink::testing
