#pragma once
// A backend that does only what a test tells it: the test adds and removes cameras, answers
// session requests, delivers catalogues and new items, and completes downloads, in any order.
// Everything reaches the delegates at once, on the caller's thread, which is the test's run
// loop thread.
#include "imagecapture/camera.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fl::imagecapture::scripted {

class ScriptedCamera;

// One download the program asked for and the test has not completed yet.
struct PendingDownload {
    std::shared_ptr<CameraFile> file;
    DownloadOptions options;
    DownloadCompletion completion;
};

class ScriptedBrowser final : public DeviceBrowser {
public:
    explicit ScriptedBrowser(RunLoop& loop) : loop_(loop) {}

    std::shared_ptr<ScriptedCamera> make_camera(std::optional<std::string> name,
                                                DeviceKind kind = DeviceKind::Camera,
                                                DeviceLocation location = DeviceLocation::Local);
    // Connects or disconnects a camera; only reported once the browser has started.
    void plug(const std::shared_ptr<Device>& device, MoreComing more = MoreComing::No);
    void unplug(const std::shared_ptr<Device>& device, MoreComing more = MoreComing::No);

private:
    void start_impl() override;

    RunLoop& loop_;
    std::vector<std::shared_ptr<Device>> waiting_;
};

class ScriptedCamera final : public CameraDevice {
public:
    ScriptedCamera(RunLoop& loop, DeviceKind kind, DeviceLocation location, std::optional<std::string> name);

    // Builds a file of this camera, as the catalogue or a later addition would hold it.
    std::shared_ptr<CameraFile> make_file(ItemInfo info, AddedAfterCatalogue added = AddedAfterCatalogue::No);
    std::shared_ptr<CameraItem> make_folder(std::string name, AddedAfterCatalogue added = AddedAfterCatalogue::Yes);

    int open_requests() const { return open_requests_; }
    std::vector<PendingDownload>& pending() { return pending_; }

    // Completes the oldest pending download. On success the file is written into the
    // requested folder under landed (by default the requested name) with size bytes, unless
    // write is No, so that the program finds what a real download leaves behind.
    enum class Write { Yes, No };
    void succeed_next(std::optional<std::string> landed = std::nullopt, Write write = Write::Yes,
                      std::size_t size = 4);
    void fail_next(std::string description);

private:
    void open_session_impl() override { ++open_requests_; }
    void download_impl(const std::shared_ptr<CameraFile>& file, const DownloadOptions& options,
                       DownloadCompletion completion) override;
    PendingDownload take_next();

    int open_requests_ = 0;
    std::vector<PendingDownload> pending_;
};

}  // namespace fl::imagecapture::scripted
