#pragma once
// The window work that Finder requests end in: the Share Folder window, the Watch Folder Setup
// window and bringing the main window forward. The bridge answers the extension at once and
// hands these tasks to the UI thread through this interface; the shell implements it.
#include <cstdint>
#include <string>

namespace fl::finder {

// What the Watch Folder Setup window opens with: the folder's watch, or seconds 0, nested and
// no relay for a folder without one.
struct WatchSetupTask {
    std::string path;
    std::uint64_t seconds = 0;
    bool nested = true;
    std::string relay;
    std::string relay_folder;

    friend bool operator==(const WatchSetupTask&, const WatchSetupTask&) = default;
};

class FinderWindowTasks {
public:
    virtual ~FinderWindowTasks() = default;
    // Each queues its task on the UI thread and returns without waiting for it. Tasks run one at
    // a time in the order they were handed over. A failure to hand over is the implementation's
    // concern: the caller has already answered and ignores it.
    virtual void show_share_window(std::string path) = 0;
    virtual void open_watch_setup(WatchSetupTask task) = 0;
    virtual void bring_main_window_forward() = 0;
};

}  // namespace fl::finder
