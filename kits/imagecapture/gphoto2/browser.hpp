#pragma once
// Finds cameras through libgphoto2 by asking its port drivers what is connected, about once a
// second, and reports cameras that appear and disappear.
#include "imagecapture/device.hpp"
#include "imagecapture/gphoto2/session.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fl::imagecapture::gphoto2 {

class Gphoto2Camera;

// The environment setting that adds a folder laid out like a memory card as one more camera,
// through libgphoto2's directory driver. Tests use it: that driver finds no camera by itself.
inline constexpr const char* test_card_variable = "FL_CAMLINK_TEST_CARD";

struct BrowserOptions {
    std::optional<std::filesystem::path> test_card;
    std::chrono::milliseconds poll_interval{1000};
    std::chrono::milliseconds relist_interval{1000};

    static BrowserOptions from_environment();
};

class Gphoto2Browser final : public DeviceBrowser {
public:
    Gphoto2Browser(RunLoop& loop, BrowserOptions options);
    ~Gphoto2Browser() override;

private:
    void start_impl() override;
    void poll();
    std::vector<CameraAddress> scan() const;
    void apply_scan(const std::vector<CameraAddress>& present);

    RunLoop& loop_;
    BrowserOptions options_;
    // Posted work holds this weakly and does nothing once the browser is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::map<CameraAddress, std::shared_ptr<Gphoto2Camera>> cameras_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread poller_;
};

}  // namespace fl::imagecapture::gphoto2
