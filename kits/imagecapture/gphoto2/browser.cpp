/*
 * Polls for connected cameras on a thread of its own and turns the difference between two scans
 * into added and removed reports. The poller only scans; each result is posted to the run loop,
 * where apply_scan alone compares it with cameras_ and changes the map. The mutex therefore guards
 * just stopping_, which also ends the wait between scans.
 */
#include "imagecapture/gphoto2/browser.hpp"

#include "imagecapture/gphoto2/camera.hpp"

#include <algorithm>
#include <cstdlib>

namespace fl::imagecapture::gphoto2 {

namespace {
constexpr const char* directory_driver = "Directory Browse";
}  // namespace

BrowserOptions BrowserOptions::from_environment() {
    BrowserOptions options;
    // An empty setting counts as unset.
    if (const char* card = std::getenv(test_card_variable); card != nullptr && *card != '\0') {
        options.test_card = std::filesystem::absolute(card);
    }
    return options;
}

Gphoto2Browser::Gphoto2Browser(RunLoop& loop, BrowserOptions options) : loop_(loop), options_(std::move(options)) {}

// The poller is joined before the cameras are disconnected, so no scan is running by then. Scans
// already posted find alive_ expired and do nothing.
Gphoto2Browser::~Gphoto2Browser() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (poller_.joinable()) poller_.join();
    for (auto& [address, camera] : cameras_) camera->disconnect();
}

void Gphoto2Browser::start_impl() {
    poller_ = std::thread([this] { poll(); });
}

std::vector<CameraAddress> Gphoto2Browser::scan() const {
    std::vector<CameraAddress> present = detect_cameras();
    if (options_.test_card) {
        std::error_code error;
        // Tested on every scan, so creating or deleting the folder acts like plugging a camera in
        // or out. The error_code form keeps a failed check from throwing on the poller thread.
        if (std::filesystem::is_directory(*options_.test_card, error)) {
            present.push_back({directory_driver, "disk:" + options_.test_card->string()});
        }
    }
    // apply_scan searches this list by bisection and unique() drops only neighbouring duplicates,
    // so both need it sorted.
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    return present;
}

void Gphoto2Browser::poll() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Scanning can be slow, so the lock is released for it and the destructor can set
        // stopping_ meanwhile.
        lock.unlock();
        auto present = scan();
        loop_.post([this, alive = std::weak_ptr<int>(alive_), present = std::move(present)] {
            if (alive.lock()) apply_scan(present);
        });
        lock.lock();
        wake_.wait_for(lock, options_.poll_interval, [this] { return stopping_; });
    }
}

void Gphoto2Browser::apply_scan(const std::vector<CameraAddress>& present) {
    // Collected first because erasing from cameras_ inside the loop over it would invalidate the
    // iterator. These pointers also keep each camera alive through its report and disconnect.
    std::vector<std::shared_ptr<Gphoto2Camera>> gone;
    for (const auto& [address, camera] : cameras_) {
        if (!std::binary_search(present.begin(), present.end(), address)) gone.push_back(camera);
    }
    for (std::size_t i = 0; i < gone.size(); ++i) {
        cameras_.erase(gone[i]->address());
        report_removed(gone[i], i + 1 < gone.size() ? MoreComing::Yes : MoreComing::No);
        gone[i]->disconnect();
    }
    std::vector<CameraAddress> fresh;
    std::copy_if(present.begin(), present.end(), std::back_inserter(fresh),
                 [&](const CameraAddress& address) { return !cameras_.contains(address); });
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        auto camera = std::make_shared<Gphoto2Camera>(loop_, fresh[i], options_.relist_interval);
        cameras_.emplace(fresh[i], camera);
        // With three new cameras the reports carry Yes, Yes, No, so a delegate can tell when the
        // batch ends.
        report_added(camera, i + 1 < fresh.size() ? MoreComing::Yes : MoreComing::No);
    }
}

}  // namespace fl::imagecapture::gphoto2
