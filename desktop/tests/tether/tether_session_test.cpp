// The tether controller over its own threads: start checks and texts, the same-settings answer,
// the stop, the status record, direct Ethernet over scripted tools, and USB mode with a script
// tool and with the real camlink on a directory-backed card.
#include "scripted_runner.hpp"
#include "support/recording_events.hpp"
#include "support/temp_folder.hpp"
#include "tether/tether_session.hpp"
#include "tether/usb_tool.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace fl::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, std::string>;

// A TCP port that was free a moment ago.
std::uint16_t free_port() {
    // Binding with sin_port 0 makes the kernel pick the port, and getsockname reads it back. The
    // socket is closed before the return, so the port is only likely, not certain, to be free
    // still.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Holds 0.0.0.0:port listening; fd -1 when the system refused it.
struct HeldPort {
    explicit HeldPort(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // listen runs only after a successful bind, and a failure of either gives the descriptor
        // back.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            // Marks the descriptor as gone, so the destructor does not close a number that may
            // since belong to another file.
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

// The kernel completes a connection to a listening socket before the server accepts it, so true
// proves a listener on the port, not that an FTP session would work.
bool accepts_connections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Builds a controller environment without the application: real state and threads, recorded
// events, scripted tools and a fake clock. The start and stop helpers turn the asynchronous
// callbacks into plain return values.
struct SessionFixture : ::testing::Test {
    TempFolder scratch;
    std::string folder = (scratch / "shots").string();
    std::shared_ptr<tether::TetherState> state = std::make_shared<tether::TetherState>();
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    ScriptedRunner runner;
    platform::FakeClock clock;
    // Declared last because it copies the shared pointers and takes the addresses of the members
    // above. The executable need not exist; its folder is where the USB tool is looked for.
    tether::TetherServices services{state, events, &runner, &clock, scratch / "bin" / "ferrylane-desktop", {}};

    // Ends a running session before the runner and clock, which services points to, are destroyed.
    // On an idle state this does nothing.
    void TearDown() override { (void)stop(); }

    // The limit turns a callback that never comes into an ordinary error, so the test fails
    // instead of hanging.
    static Result wait(std::future<Result> answer) {
        if (answer.wait_for(30s) != std::future_status::ready) return std::unexpected("no answer");
        return answer.get();
    }
    Result start(tether::TetherStartRequest request) {
        // The callback shares ownership of the promise, so an answer arriving after wait has given
        // up still finds it alive.
        auto promise = std::make_shared<std::promise<Result>>();
        tether::start_tether_ftp(services, std::move(request), [promise](Result r) { promise->set_value(std::move(r)); });
        return wait(promise->get_future());
    }
    Result stop() {
        auto promise = std::make_shared<std::promise<Result>>();
        tether::stop_tether_ftp(services, [promise](Result r) { promise->set_value(std::move(r)); });
        return wait(promise->get_future());
    }
    // The blanks around the username are deliberate: a start trims them, and the status must show
    // "cam".
    tether::TetherStartRequest ftp(std::uint16_t port, std::string mode = "same_network") const {
        return {folder, port, " cam ", "secret", std::move(mode), std::nullopt, false};
    }
    tether::TetherStartRequest usb() const { return {folder, 0, "", "", "usb", std::nullopt, true}; }
    // Takes the runner because the interface list comes from running the network tools. With an
    // empty script they cannot start and the list is empty.
    Json status() { return tether::tether_status_snapshot(*state, runner); }

    // Puts a shell script where the session looks for its USB tool, so a test decides exactly
    // which lines the tool prints.
    void write_tool(const std::string& body) {
        std::filesystem::create_directories(services.executable.parent_path());
        const auto tool = services.executable.parent_path() / tether::usb_tool_file_name();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(tool) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    std::vector<nlohmann::json> payloads(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (auto& e : events->events())
            if (e.name == name) found.push_back(e.payload);
        return found;
    }
    // Polls on the real clock because the awaited work happens on other threads and processes. The
    // condition is tested before the deadline, so one that already holds returns true at once.
    bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(SessionFixture, IdleStatusHasEveryKeyInOrder) {
    // Compares the serialized text, not the parsed value, so a changed key order fails too.
    EXPECT_EQ(status().dump(),
              R"({"running":false,"port":0,"folder":"","mode":"","username":"","interfaces":[],"receivedCount":0,)"
              R"("lastFileName":null,"directHostIp":null,"directCameraIp":null,"cameraName":null,"detail":null,)"
              R"("cameraState":""})");
}

TEST_F(SessionFixture, StartChecksInOrder) {
    // A regular file used as a parent folder makes creating "plain/sub" fail with "Not a
    // directory".
    std::ofstream(scratch / "plain") << "x";
    const std::string file = (scratch / "plain").string();
    struct Case {
        tether::TetherStartRequest request;
        std::string text;
    };
    // The rows follow the order of the checks: folder, username, password, port. The folder is not
    // trimmed, so a leading space makes it relative. The last row has a one-space password and
    // still reaches the port check, so only an empty password is refused. Its unknown mode gets
    // the FTP checks like any other mode that is not USB.
    const std::vector<Case> cases = {
        {{"   ", 2121, "cam", "pw", "same_network", std::nullopt, false}, "Choose a folder for photos from the camera"},
        {{" " + folder, 2121, "cam", "pw", "same_network", std::nullopt, false}, "The tether folder must be an absolute path"},
        {{"shots", 2121, "cam", "pw", "same_network", std::nullopt, false}, "The tether folder must be an absolute path"},
        {{folder + "/../x", 2121, "cam", "pw", "same_network", std::nullopt, false}, "Invalid tether folder"},
        {{file + "/sub", 2121, "cam", "pw", "same_network", std::nullopt, false}, "Could not create the tether folder: Not a directory"},
        {{folder, 2121, "  ", "pw", "same_network", std::nullopt, false}, "Enter an FTP username for the camera"},
        {{folder, 2121, "cam", "", "direct_ethernet", std::nullopt, false}, "Enter an FTP password for the camera"},
        {{folder, 0, "cam", " ", "Anything", std::nullopt, false}, "Choose an FTP port"},
    };
    for (const auto& c : cases) {
        const auto answer = start(c.request);
        ASSERT_FALSE(answer) << c.request.folder;
        EXPECT_EQ(answer.error(), c.text) << c.request.folder;
    }
    EXPECT_FALSE(status()["running"].get<bool>());
    // The rows with a bad login or port pass the folder check first, so the folder exists although
    // every start failed.
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder check creates it";
}

TEST_F(SessionFixture, SameSettingsAnswerTheRunningSessionAndOthersRestartIt) {
    const auto port = free_port();
    auto first = start(ftp(port, "USB"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["mode"], "same_network");
    EXPECT_EQ((*first)["username"], "cam");
    EXPECT_EQ((*first)["cameraState"], "waiting");
    EXPECT_EQ((*first)["directHostIp"], nullptr);
    EXPECT_EQ(first->dump().find("secret"), std::string::npos);
    // A stop of a running session raises this number, which lets the test tell a reused session
    // from a restarted one.
    const auto generation = state->generation.load();

    // Differs only in ways that do not count: another unknown mode, trailing slashes on the
    // folder, and an Ethernet service.
    auto again = ftp(port, "other");
    again.folder = folder + "//";
    again.ethernet_service = "en9";
    ASSERT_TRUE(start(again));
    EXPECT_EQ(state->generation.load(), generation) << "no stop ran";
    EXPECT_TRUE(accepts_connections(port));

    // Sets the counter directly in place of a camera login; the status reports "ready" while it is
    // above zero.
    state->logged_in_camera_sessions = 1;
    EXPECT_EQ(status()["cameraState"], "ready");
    state->logged_in_camera_sessions = 0;

    // A new password does count. The port is the same, so the old listener must be gone before the
    // new one binds, and the generation grows by exactly one.
    auto changed = ftp(port);
    changed.password = "other";
    ASSERT_TRUE(start(changed));
    EXPECT_EQ(state->generation.load(), generation + 1);
}

TEST_F(SessionFixture, HeldPortGivesTheBindTexts) {
    const auto port = free_port();
    // Holds the port until the end of the test, so the start meets a real bind failure.
    HeldPort held(port);
    ASSERT_GE(held.fd, 0);
    const auto answer = start(ftp(port));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), fmt::format("Could not start the local FTP server on port {} (Address already in use). "
                                          "Pick another port if this one is already in use.",
                                          port));

    // With enough rights this socket takes the port and the start finds it in use; without them
    // both binds are refused. The system's reason differs, so only the fixed ends of the text are
    // compared.
    HeldPort low(1021);  // refused outright without root; either way the start cannot bind it
    const auto refused = start(ftp(1021));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not listen on port 1021 (")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with(
        "). macOS blocks ports below 1024. Use 2121 in the camera FTP port setting."));
    EXPECT_FALSE(status()["running"].get<bool>());
}

TEST_F(SessionFixture, StopKeepsCountAndLastFileAndAnIdleStopChangesNothing) {
    ASSERT_TRUE(start(ftp(free_port())));
    // Values written straight into the shared state stand for a session that has received files.
    state->received_count = 4;
    state->last_file_name.set("DSC_4.JPG");
    state->camera_name.set("Cam");
    state->detail.set("busy");
    // The stop clears what describes the live connection (camera name, detail and camera state)
    // but keeps the count and the last file for display.
    const auto stopped = stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["running"], false);
    EXPECT_EQ((*stopped)["receivedCount"], 4);
    EXPECT_EQ((*stopped)["lastFileName"], "DSC_4.JPG");
    EXPECT_EQ((*stopped)["cameraName"], nullptr);
    EXPECT_EQ((*stopped)["detail"], nullptr);
    EXPECT_EQ((*stopped)["cameraState"], "");
    // With no session left the second stop has nothing to end, so the generation must stay as it
    // is.
    const auto generation = state->generation.load();
    ASSERT_TRUE(stop());
    EXPECT_EQ(state->generation.load(), generation);
}

TEST_F(SessionFixture, DirectEthernetShowsBothAddressesAndWaitsForTheHostAddress) {
    // The port already reports the wanted address, so the start has nothing to change.
    for (auto& run : one_ethernet_port("USB LAN", "IP address: 192.168.188.201\nRouter: none\n")) runner.add(run);
    // Added after the helper's en7 entry, so this one wins: the newest match is used.
    runner.add({{"ipconfig", "getifaddr", "en7"}, 1, ""});  // the address never comes up
    const auto before = clock.monotonic_now();
    auto started = start(ftp(free_port(), "direct_ethernet"));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["directHostIp"], "192.168.188.201");
    EXPECT_EQ((*started)["directCameraIp"], "192.168.188.202");
    // The start asks 24 times at 125 ms apart, 3 seconds in all, then goes on and succeeds without
    // the address. The exact comparison works because the fake clock moves only by these waits.
    EXPECT_EQ(clock.monotonic_now() - before, 24 * 125ms);
    // No administrator prompt, because the address was found already set.
    EXPECT_TRUE(runner.calls_of("osascript").empty());
}

TEST_F(SessionFixture, UsbWithoutTheToolFailsAndForgetsTheSessionStart) {
    // Nothing has created the bin folder in this test, so no tool is found beside the executable.
    const auto answer = start(usb());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "USB tethering is not included in this copy of Ferry Lane.");
    // The start time is reset to 0 on failure, while the waiting state and text set for the
    // attempt remain.
    EXPECT_EQ(state->session_start.load(), 0u);
    EXPECT_EQ(state->camera_state.copy(), "waiting");
    EXPECT_EQ(state->detail.copy(), "Waiting for a camera. Not ready to shoot yet.");
}

TEST_F(SessionFixture, UsbLinesOfAStoppedToolAreIgnored) {
    // Prints a status line at once, and a file line only once told to through a file.
    const auto go = scratch / "go";
    // The final exec replaces the shell with sleep under the same process id, so the tool keeps
    // running and the stop has a single process to end.
    write_tool("echo '{\"event\":\"status\",\"state\":\"ready\",\"name\":\"R5\"}'\n"
               "while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\n"
               "echo '{\"event\":\"file\",\"name\":\"late.jpg\"}'\nexec sleep 30\n");
    auto started = start(usb());
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["mode"], "usb");
    EXPECT_NE(state->session_start.load(), 0u);
    // The line is read on another thread, so the event may arrive after the start has answered.
    ASSERT_TRUE(wait_until([&] { return payloads("tether-camera").size() == 1; }));
    EXPECT_EQ(status()["cameraState"], "ready");
    EXPECT_EQ(status()["cameraName"], "R5");

    // Read before the stop, which takes the session and its tool away.
    const pid_t pid = state->session.with([](auto& s) { return s->usb_tool->pid(); });
    ASSERT_TRUE(stop());
    // -1 means this process has no such child any more. 0 would mean it is still running, and the
    // id itself that it had exited without being collected.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "the tool is reaped";
    EXPECT_EQ(state->session_start.load(), 0u);
    // Opens the gate only after the stop. A tool still alive would print its file line within
    // about 20 ms, so 200 ms is ample time for a wrong event to show.
    std::ofstream(go.string()) << "";
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(payloads("tether-file-received").empty());
}

// The real tool, placed beside this test by the build, on a folder laid out like a card.
TEST_F(SessionFixture, RealCamlinkDeliversAShotCopiedOntoTheCard) {
    // The path of this test binary itself, so the lookup beside the executable finds the tool that
    // the build placed there.
    services.executable = std::filesystem::read_symlink("/proc/self/exe");
    const auto card = scratch / "card";
    std::filesystem::create_directories(card / "DCIM" / "100TEST");
    ::setenv("FL_CAMLINK_TEST_CARD", card.c_str(), 1);
    // The real tool works in real time, so the fake clock is replaced before the start.
    services.clock = &platform::system_clock();
    // The tool inherits the card variable when it is launched, so it can be removed again once the
    // start has answered.
    auto started = start(usb());
    ::unsetenv("FL_CAMLINK_TEST_CARD");
    ASSERT_TRUE(started) << started.error();
    // Looks at the newest camera event, since others may come before "ready".
    ASSERT_TRUE(wait_until([&] {
        const auto camera = payloads("tether-camera");
        return !camera.empty() && camera.back()["state"] == "ready";
    })) << "camlink never reported ready";
    EXPECT_EQ(payloads("tether-camera").back()["name"], "Directory Browse");
    EXPECT_EQ(payloads("tether-camera").back()["connected"], true);

    // Written only after the tool is ready, so it counts as a new shot. Its 321 bytes must
    // reappear in the event and in the delivered file.
    std::ofstream(card / "DCIM" / "100TEST" / "SHOT_0001.JPG", std::ios::binary) << std::string(321, 'j');
    ASSERT_TRUE(wait_until([&] { return !payloads("tether-file-received").empty(); })) << "no shot announced";
    const auto shot = payloads("tether-file-received").front();
    EXPECT_EQ(shot["name"], "SHOT_0001.JPG");
    // The delivered copy lies directly in the tether folder, without the card's DCIM/100TEST part.
    EXPECT_EQ(shot["path"], folder + "/SHOT_0001.JPG");
    EXPECT_EQ(shot["size"], 321);
    EXPECT_EQ(std::filesystem::file_size(folder + "/SHOT_0001.JPG"), 321u);
    EXPECT_EQ(status()["receivedCount"], 1);

    // Taken while the session still exists, to check after the stop that the real tool was
    // collected as well.
    const pid_t pid = state->session.with([](auto& s) { return s->usb_tool->pid(); });
    ASSERT_TRUE(stop());
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "no zombie after the stop";
}

}  // namespace
}  // namespace fl::testing
