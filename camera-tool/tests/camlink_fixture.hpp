/*
 * Drives a Camlink against scripted parts, so that a test decides when a camera acts and when time
 * moves. start() builds the watcher on the fixture's browser, loop and sink; ready_camera() then
 * takes a camera through session, catalogue and delay, and add_shot() reports further files. Lines
 * gather in the sink until take_lines() empties it, so a check sees just those written since the
 * last call. pass() moves the clock first and then runs the loop, so work due within that time
 * runs in the same call.
 */
#pragma once
// A watcher over the scripted camera backend, a fake clock and a fresh destination folder.
#include "camlink.hpp"

#include "imagecapture/scripted/scripted.hpp"
#include "platform/clock.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fl::camlink::testing {

namespace im = fl::imagecapture;
using namespace std::chrono_literals;

class RecordingSink final : public LineSink {
public:
    void write_line(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

class CamlinkFixture : public ::testing::Test {
protected:
    // Builds and starts the watcher; the start-up line is taken away.
    void start(DeleteFromCard delete_from_card = DeleteFromCard::No) {
        // A second call replaces the watcher; the clock, browser, sink and folder carry over.
        watcher = Camlink::create({folder, start_time, delete_from_card}, browser, loop, sink);
        watcher->start();
        take_lines();
    }

    std::vector<std::string> take_lines() { return std::exchange(sink.lines, {}); }

    // A plugged camera whose session opened and whose catalogue is complete.
    std::shared_ptr<im::scripted::ScriptedCamera> ready_camera(const std::string& name,
                                                               const std::vector<im::ItemInfo>& catalogue = {}) {
        auto camera = browser.make_camera(name);
        browser.plug(camera);
        camera->report_session_opened(std::nullopt);
        deliver_catalogue(*camera, catalogue);
        // The catalogue alone does not make a camera ready; the ready report waits for this delay.
        pass(ready_delay);
        return camera;
    }

    void deliver_catalogue(im::scripted::ScriptedCamera& camera, const std::vector<im::ItemInfo>& catalogue) {
        std::vector<std::shared_ptr<im::CameraFile>> files;
        for (const auto& info : catalogue) files.push_back(camera.make_file(info));
        camera.report_catalogue(std::move(files));
    }

    void add_shot(im::scripted::ScriptedCamera& camera, const im::ItemInfo& info) {
        camera.report_added_items({camera.make_file(info, im::AddedAfterCatalogue::Yes)});
    }

    void pass(std::chrono::nanoseconds time) {
        clock.advance(time);
        loop.run_due();
    }

    // A shot created offset from the session start.
    im::ItemInfo shot(std::string name, std::chrono::milliseconds offset = 0ms, std::int64_t size = 4,
                      std::string parent = "100TEST") const {
        return {.name = std::move(name),
                .parent_folder = std::move(parent),
                .creation_date = start_time + offset,
                .file_size = size};
    }

    void put_file(const std::string& name, std::size_t size) {
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'y');
    }

    // Declaration order counts: loop takes clock, browser takes loop, and folder reads scratch.
    // watcher comes after them, so it is destroyed before the parts it was given.
    platform::FakeClock clock;
    im::RunLoop loop{clock};
    im::scripted::ScriptedBrowser browser{loop};
    RecordingSink sink;
    fl::testing::TempFolder scratch{"camlink-test-"};
    std::filesystem::path folder = scratch.path();
    std::shared_ptr<Camlink> watcher;
    // Read once when the fixture is built, so pass() does not shift it.
    std::chrono::system_clock::time_point start_time = clock.wall_now();
};

}  // namespace fl::camlink::testing
