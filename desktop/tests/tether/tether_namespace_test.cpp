// Direct Ethernet end to end in a network namespace of this test's own: the dispatcher's start
// moves the Mac's port en7 to 192.168.188.201/24 and drops its default route through the
// network-tool stand-ins, a camera at 192.168.188.202 uploads over passive FTP with Python's
// ftplib, and a start after a stop finds the port set and changes nothing.
// The whole process moves into the new namespace before any test runs; exits 77 (skipped)
// when namespaces cannot be made, unless it runs under CI or as root.
#include "app/app_fixture.hpp"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fl::app::testing {
namespace {

using Json = nlohmann::json;

std::string run_text(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

bool run_ok(const std::string& command) { return std::system(command.c_str()) == 0; }

struct DirectEthernetNamespace : AppFixture {
    std::string folder = (home.path() / "Tether").string();
    std::filesystem::path ports = home.path() / "ports.json";

    void SetUp() override {
        // The Mac's port on another address with a default route; the camera's end of the cable.
        for (const char* step : {"ip link set lo up", "ip link add en7 type veth peer name cam0",
                                 "ip addr add 192.168.188.50/24 dev en7", "ip link set en7 up", "ip link set cam0 up",
                                 "ip addr add 192.168.188.202/24 dev cam0",
                                 "ip route add default via 192.168.188.1 dev en7 onlink"})
            ASSERT_TRUE(run_ok(step)) << step;
        std::ofstream(ports) << R"({"en7": "USB 10/100/1000 LAN"})";
        ::setenv("FL_FAKEBIN_PORTS", ports.c_str(), 1);
        ::setenv("FL_FAKEBIN_APPLY", "1", 1);
        AppFixture::SetUp();
        start_app();
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        (void)call("main", "stop_tether_ftp");
        AppFixture::TearDown();
        ::unsetenv("FL_FAKEBIN_PORTS");
        ::unsetenv("FL_FAKEBIN_APPLY");
        (void)run_ok("ip link del en7");
    }
    Json start_args(std::uint16_t port) const {
        return {{"folder", folder}, {"port", port},          {"username", "cam"},
                {"password", "pw"}, {"mode", "direct_ethernet"}, {"ethernetService", nullptr}};
    }
};

const char* kCamera = R"PY(
import ftplib, io, sys
ftp = ftplib.FTP()
ftp.connect("192.168.188.201", int(sys.argv[1]), timeout=20, source_address=("192.168.188.202", 0))
ftp.login("cam", "pw")
print(ftp.sendcmd("PASV"))
ftp.storbinary("STOR DSC_0001.JPG", io.BytesIO(b"j" * 2048))
ftp.quit()
)PY";

TEST_F(DirectEthernetNamespace, StartSetsThePortAndACameraUploadsInPassiveMode) {
    const std::uint16_t port = 2121;
    listen("main", "tether-file-received");
    const auto started_link = call("main", "start_tether_ftp", start_args(port));
    ASSERT_TRUE(started_link) << started_link.error();
    EXPECT_EQ((*started_link)["directHostIp"], "192.168.188.201");
    EXPECT_EQ((*started_link)["directCameraIp"], "192.168.188.202");
    bool listed = false;
    for (const auto& entry : (*started_link)["interfaces"])
        listed = listed || (entry["device"] == "en7" && entry["ipv4"] == "192.168.188.201" && entry["kind"] == "ethernet");
    EXPECT_TRUE(listed) << (*started_link)["interfaces"].dump();

    const auto addresses = run_text("ip -4 -o addr show dev en7");
    EXPECT_NE(addresses.find("192.168.188.201/24"), std::string::npos) << addresses;
    EXPECT_EQ(addresses.find("192.168.188.50"), std::string::npos) << addresses;
    EXPECT_EQ(run_text("ip route show default dev en7"), "");
    EXPECT_EQ(run_text("cat /proc/sys/net/ipv6/conf/en7/disable_ipv6"), "1\n");

    const auto script = home.path() / "camera.py";
    std::ofstream(script) << kCamera;
    const auto said = run_text(fmt::format("python3 {} {} 2>&1", script.string(), port));
    EXPECT_TRUE(said.starts_with("227 Entering Passive Mode (192,168,188,201,")) << said;
    for (int i = 0; i < 500 && events_named("main", "tether-file-received").empty(); ++i) {
        shell->run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto files = events_named("main", "tether-file-received");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["name"], "DSC_0001.JPG");
    EXPECT_EQ(files[0]["size"], 2048);
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(folder) / "DSC_0001.JPG"), 2048u);

    // Stopped and started again: the port is found set, so nothing is changed or asked.
    ASSERT_TRUE(call("main", "stop_tether_ftp"));
    std::filesystem::remove(fakebin_log);
    const auto again = call("main", "start_tether_ftp", start_args(port));
    ASSERT_TRUE(again) << again.error();
    for (const auto& run : fakebin_calls(fakebin_log)) {
        EXPECT_NE(run[0], "osascript");
        EXPECT_NE(run[0], "route");
        if (run[0] == "networksetup") {
            EXPECT_EQ(run[1].rfind("-set", 0), std::string::npos) << run[1];
        }
    }
}

}  // namespace
}  // namespace fl::app::testing

int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("network namespaces cannot be made here");
        // A skip only for a developer without root; under CI or as root it is a failure.
        const char* ci = std::getenv("CI");
        return (ci && std::string_view{ci} == "true") || ::geteuid() == 0 ? 1 : 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
