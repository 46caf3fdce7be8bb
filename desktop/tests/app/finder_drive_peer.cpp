// A test-only program that runs the Finder drive for a test in another process: the desktop
// application over the fake shell, signed in to the test service (FL_TEST_SERVICE) with the
// credential given as the argument, in the HOME it was started with. "start" and "stop" lines
// on standard input run start_file_provider and stop_file_provider; each answers one JSON line
// {"event": "started", "port"} / {"event": "stopped"} / {"event": "failed", "message"}. The end
// of standard input stops the drive and ends the program.
#include "app_fixture.hpp"
#include "support/test_service.hpp"

#include <cstdlib>
#include <iostream>

namespace {

struct DrivePeer final : fl::app::testing::AppFixture {
    void TestBody() override {}
};

nlohmann::json start_args(const std::string& credential) {
    const auto& service = fl::testing::TestService::get();
    return {{"serverUrl", service.url(fl::testing::kStorageHost)}, {"apiKey", credential}, {"accessToken", nullptr},
            {"appToken", credential}, {"username", "demo"}, {"appApiBase", service.url(fl::testing::kApiHost)},
            {"planKey", "basic"}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: finder_drive_peer CREDENTIAL\n";
        return 2;
    }
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    DrivePeer peer;
    ::setenv("HOME", home.c_str(), 1);  // the test's home, not a fixture home of its own
    peer.SetUp();
    peer.start_app();
    if (!peer.started) {
        std::cout << nlohmann::json{{"event", "failed"}, {"message", peer.started.error()}}.dump() << std::endl;
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json event;
        if (line == "start") {
            const auto drive = peer.call("main", "start_file_provider", start_args(argv[1]));
            event = drive ? nlohmann::json{{"event", "started"}, {"port", drive->at("port")}}
                          : nlohmann::json{{"event", "failed"}, {"message", drive.error()}};
        } else if (line == "stop") {
            const auto stopped = peer.call("main", "stop_file_provider");
            event = stopped ? nlohmann::json{{"event", "stopped"}} : nlohmann::json{{"event", "failed"}, {"message", stopped.error()}};
        } else {
            event = {{"event", "failed"}, {"message", "Unknown command."}};
        }
        std::cout << event.dump() << std::endl;
    }
    (void)peer.call("main", "stop_file_provider");
    peer.TearDown();
    return 0;
}
