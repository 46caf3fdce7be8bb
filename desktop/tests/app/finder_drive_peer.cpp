// A test-only program that runs the Finder drive for a test in another process: the desktop
// application over the fake shell, signed in to the test service (FL_TEST_SERVICE) with the
// credential given as the argument, in the HOME it was started with. "start" and "stop" lines
// on standard input run start_file_provider and stop_file_provider; each answers one JSON line
// {"event": "started", "port"} / {"event": "stopped"} / {"event": "failed", "message"}. "events"
// answers {"event": "events", "main": [what reached the main window's page since the last
// "events"], "shareWindow": its start scripts, or null when there is none}. A JSON line
// {"call": COMMAND, "args": {...}} runs one more command of the main window as the page would and
// answers {"event": "called", "result"} or {"event": "failed", "message"}. "listed PATH" answers
// {"event": "listed", "cached"}: whether the drive's background loop has a listing of that
// folder, so a test knows which files the loop will count as arrivals. The end of standard
// input stops the drive and ends the program.
#include "app/finder_drive.hpp"
#include "app_fixture.hpp"
#include "support/test_service.hpp"

#include <cstdlib>
#include <future>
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
    // The page's listeners for what the Finder's actions tell the web interface.
    std::uint64_t handler = 1;
    for (const char* name : {"finder-send-caption", "finder-assign-source", "finder-share-request"})
        peer.listen("main", name, handler++);
    std::size_t reported = 0;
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
        } else if (line == "events") {
            peer.shell->run_pending();
            nlohmann::json main = nlohmann::json::array();
            const auto seen = peer.shell->fake_window("main")->events();
            for (std::size_t i = reported; i < seen.size(); ++i) main.push_back(seen[i]);
            reported = seen.size();
            const auto share = peer.shell->fake_window("finder-share");
            event = {{"event", "events"}, {"main", main},
                     {"shareWindow", share ? nlohmann::json(share->options().start_scripts) : nlohmann::json()}};
        } else if (line.starts_with("listed ")) {
            std::promise<bool> cached;
            peer.app->finder_drive->bridge_slot.lock([&](fl::app::BridgeSlot::Hold hold) {
                cached.set_value(*hold && (*hold)->state->listings.copy().contains(line.substr(7)));
            });
            event = {{"event", "listed"}, {"cached", cached.get_future().get()}};
        } else if (const auto asked = nlohmann::json::parse(line, nullptr, false); asked.is_object() && asked.contains("call")) {
            const auto result = peer.call("main", asked.value("call", ""), asked.value("args", nlohmann::json::object()));
            event = result ? nlohmann::json{{"event", "called"}, {"result", *result}}
                           : nlohmann::json{{"event", "failed"}, {"message", result.error()}};
        } else {
            event = {{"event", "failed"}, {"message", "Unknown command."}};
        }
        std::cout << event.dump() << std::endl;
    }
    (void)peer.call("main", "stop_file_provider");
    peer.TearDown();
    return 0;
}
