// camlink FOLDER [delete|other] [start-seconds]: downloads the shots of a USB tether session
// into FOLDER and reports its state as JSON lines on standard output until it is killed.
#include "camlink.hpp"
#include "command_line.hpp"
#include "status_line.hpp"

#include "imagecapture/gphoto2/browser.hpp"
#include "imagecapture/run_loop.hpp"
#include "platform/clock.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace fl;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto command_line = camlink::parse_command_line(args);
    if (!command_line) {
        std::fputs("missing destination folder\n", stderr);
        return 2;
    }
    platform::Clock& clock = platform::system_clock();
    imagecapture::RunLoop loop(clock);
    imagecapture::gphoto2::Gphoto2Browser browser(loop, imagecapture::gphoto2::BrowserOptions::from_environment());
    camlink::StdoutSink sink;
    const auto watcher = camlink::Camlink::create(
        {
            .folder = command_line->folder,
            .started = command_line->started.value_or(clock.wall_now()),
            .delete_from_card = command_line->delete_from_card,
        },
        browser, loop, sink);
    watcher->start();
    loop.run();
    return 0;
}
