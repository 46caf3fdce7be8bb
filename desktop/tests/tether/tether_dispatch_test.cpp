// The six tether commands through the dispatcher of the application over the fake shell, with
// the macOS network tools answered by the stand-ins of testkit/fakebin.
#include "app/app_fixture.hpp"
#include "tether/direct_ethernet.hpp"
#include "tether/tether_state.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace fl::app::testing {
namespace {

using Json = nlohmann::json;

// Lets the kernel choose a port, reads the choice back and closes the socket again. Nothing
// reserves the port after the return, so a caller should bind it soon.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed struct leaves sin_port at 0, which asks bind for a port of the kernel's choosing.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads this as the room available and overwrites it with the size it filled, so
    // it must be set first.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port comes back in network byte order. Unswapped on a little-endian machine, 2121
    // (0x0849) would read as 18696 (0x4908).
    return ntohs(address.sin_port);
}

struct TetherDispatch : AppFixture {
    std::string folder = (home.path() / "Tether").string();
    std::filesystem::path ports = home.path() / "ports.json";
    void SetUp() override {
        // One made-up port keeps every status down to a few runs of the stand-ins.
        std::ofstream(ports) << R"({"en7": "USB 10/100/1000 LAN"})";
        ::setenv("FL_FAKEBIN_PORTS", ports.c_str(), 1);
        // The port table and its variable are in place before the application starts, so whatever
        // the start runs already sees the single port en7.
        AppFixture::SetUp();
        start_app();
        ASSERT_TRUE(started);
    }
    // The server is stopped while the application can still take calls. The answer is dropped
    // because a test may have left nothing running.
    void TearDown() override {
        (void)call("main", "stop_tether_ftp");
        AppFixture::TearDown();
        ::unsetenv("FL_FAKEBIN_PORTS");
    }
    // Leaves out ethernetService and deleteFromCard, so the starts that succeed with these
    // arguments also show that both keys are optional.
    Json start_args(std::uint16_t port, const std::string& mode = "same_network") const {
        return {{"folder", folder}, {"port", port}, {"username", "cam"}, {"password", "pw"}, {"mode", mode}};
    }
};

TEST_F(TetherDispatch, CommandsAnswerThroughTheDispatcher) {
    const auto idle = call("main", "tether_ftp_status");
    ASSERT_TRUE(idle) << idle.error();
    EXPECT_EQ((*idle)["running"], false);
    EXPECT_EQ((*idle)["cameraState"], "");
    EXPECT_EQ((*idle)["interfaces"], Json::parse(R"([{"device":"en7","serviceName":"USB 10/100/1000 LAN",
        "kind":"ethernet","ipv4":null,"linkActive":false}])"));
    // The separate command must give exactly the array embedded in the status record.
    EXPECT_EQ(call("main", "list_tether_interfaces"), (*idle)["interfaces"]);

    const auto port = free_port();
    // Mode names are case-sensitive: "USB" is not "usb", and an unknown mode is run as
    // same_network instead of being refused.
    const auto started_ftp = call("main", "start_tether_ftp", start_args(port, "USB"));
    ASSERT_TRUE(started_ftp) << started_ftp.error();
    EXPECT_EQ((*started_ftp)["mode"], "same_network");
    EXPECT_EQ((*started_ftp)["port"], port);
    // Folder, port and login are unchanged and this unknown mode also becomes same_network. An
    // Ethernet service and a null deleteFromCard must not turn the repeated start into an error.
    auto same = start_args(port, "whatever");
    same["ethernetService"] = "en9";
    same["deleteFromCard"] = nullptr;
    ASSERT_TRUE(call("main", "start_tether_ftp", same));

    const auto stopped = call("main", "stop_tether_ftp");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["running"], false);
}

// Listens on 0.0.0.0:port; -1 when the system refuses (a low port without root).
int hold_port(std::uint16_t port) {
    // Close-on-exec keeps programs launched by the application from inheriting this socket, which
    // would hold the port after the test closes it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // On success the open descriptor goes to the caller, who must close it; on failure it is
    // closed here.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0) return fd;
    ::close(fd);
    return -1;
}

TEST_F(TetherDispatch, HeldPortsGiveBothBindTexts) {
    const auto port = free_port();
    const int high = hold_port(port);
    ASSERT_GE(high, 0);
    EXPECT_EQ(call("main", "start_tether_ftp", start_args(port)).error(),
              fmt::format("Could not start the local FTP server on port {} (Address already in use). Pick another port "
                          "if this one is already in use.",
                          port));
    // Where the bind is allowed, this socket occupies the port instead, so the start below fails
    // either way. The system's reason differs between the two cases, hence the checks on only the
    // beginning and end of the text.
    const int low = hold_port(1021);  // without root the start is refused this port anyway
    const auto refused = call("main", "start_tether_ftp", start_args(1021));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not listen on port 1021 (")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with("). macOS blocks ports below 1024. Use 2121 in the camera FTP port setting."));
    ::close(high);
    if (low >= 0) ::close(low);
}

TEST_F(TetherDispatch, ArgumentErrorsAreTheDispatchersOwn) {
    auto missing = start_args(2121);
    missing.erase("mode");
    EXPECT_EQ(call("main", "start_tether_ftp", missing).error(), "command start_tether_ftp missing required key mode");
    auto mistyped = start_args(2121);
    // Set in the JSON directly because start_args takes a 16-bit port, which ends at 65535 and
    // could not carry 70000.
    mistyped["port"] = 70000;
    EXPECT_FALSE(call("main", "start_tether_ftp", mistyped));
    EXPECT_EQ(call("main", "set_tether_stage").error(), "command set_tether_stage missing required key open");
}

TEST_F(TetherDispatch, UsbStartWithoutTheToolKeepsTheWaitingStatus) {
    // Port 0 and an empty login get as far as the tool error, so the FTP checks do not apply to
    // USB mode.
    const auto failed = call("main", "start_tether_ftp",
                             {{"folder", folder}, {"port", 0}, {"username", ""}, {"password", ""}, {"mode", "usb"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "USB tethering is not included in this copy of Ferry Lane.");
    // The failed start leaves its waiting text in the status although nothing is running.
    const auto status = call("main", "tether_ftp_status");
    EXPECT_EQ((*status)["running"], false);
    EXPECT_EQ((*status)["detail"], "Waiting for a camera. Not ready to shoot yet.");
}

TEST_F(TetherDispatch, StageNeedsASecondDisplay) {
    EXPECT_EQ(call("main", "set_tether_stage", {{"open", true}}).error(),
              "Connect a second display to show photos full screen.");
    // Unlike the stage, the preview opens with a single display.
    EXPECT_TRUE(call("main", "set_tether_preview", {{"open", true}}));
    EXPECT_TRUE(shell->fake_window("tether-preview"));
    EXPECT_TRUE(call("main", "set_tether_preview", {{"open", false}}));
    EXPECT_FALSE(shell->window("tether-preview"));
}

}  // namespace
}  // namespace fl::app::testing

namespace fl::app::testing {
namespace {

// Through the real shell of the administrator script: a service name full of shell and
// AppleScript specials reaches networksetup as one argument.
TEST_F(AppFixture, AdminScriptKeepsTheServiceNameOneArgument) {
    // The apostrophe would end a single-quoted shell word, the double quotes and backslash would
    // break an AppleScript string, and $HOME and the backticks would expand in an unprotected
    // shell word.
    const std::string service = "Cam's \"LAN\" \\ $HOME `x`";
    const auto ports = home.path() / "ports.json";
    // Written through dump() so that the quotes and backslash in the name are escaped as JSON.
    std::ofstream(ports) << nlohmann::json{{"en7", service}}.dump();
    ::setenv("FL_FAKEBIN_PORTS", ports.c_str(), 1);
    ::setenv("FL_FAKEBIN_NETWORKSETUP_SETMANUAL_STATUS", "1", 1);  // the plain call is refused
    const auto link = tether::setup_direct_ethernet(platform::system_process_runner(), std::nullopt);
    ::unsetenv("FL_FAKEBIN_PORTS");
    ::unsetenv("FL_FAKEBIN_NETWORKSETUP_SETMANUAL_STATUS");
    ASSERT_TRUE(link) << link.error();
    std::vector<std::vector<std::string>> changes;
    // Keeps only the calls that change settings; the queries made to find the port are left out.
    for (auto& run : fakebin_calls(fakebin_log))
        if (run[0] == "networksetup" && run[1].starts_with("-set")) changes.push_back(run);
    // The first -setmanual is the plain call that was refused; the second is its repeat through
    // the administrator script, followed by the other two changes. The empty router must also
    // survive quoting as an argument of its own.
    EXPECT_EQ(changes, (std::vector<std::vector<std::string>>{
                           {"networksetup", "-setmanual", service, "192.168.188.201", "255.255.255.0", ""},
                           {"networksetup", "-setmanual", service, "192.168.188.201", "255.255.255.0", ""},
                           {"networksetup", "-setrouter", service, ""},
                           {"networksetup", "-setv6off", service}}));
}

}  // namespace
}  // namespace fl::app::testing
