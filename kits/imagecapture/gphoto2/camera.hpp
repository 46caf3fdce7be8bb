#pragma once
// A camera reached through libgphoto2. All talk with the camera happens on a worker thread of
// its own, one request at a time; results are posted to the run loop, where the camera's
// state changes and its delegate hears of them.
#include "imagecapture/camera.hpp"
#include "imagecapture/gphoto2/session.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace fl::imagecapture::gphoto2 {

class CameraWorker;

class Gphoto2Camera final : public CameraDevice {
public:
    // relist_interval: how often the card is listed again when the driver reports no events.
    Gphoto2Camera(RunLoop& loop, CameraAddress address, std::chrono::milliseconds relist_interval);
    ~Gphoto2Camera() override;

    const CameraAddress& address() const { return address_; }
    // The camera went away: downloads not yet done fail and the worker ends.
    void disconnect();

    // Run-loop side of the worker's results.
    void apply_catalogue(std::vector<CardEntry> entries);
    void apply_changes(const std::vector<CardEntry>& added, const std::vector<std::string>& removed_paths);

private:
    void open_session_impl() override;
    void download_impl(const std::shared_ptr<CameraFile>& file, const DownloadOptions& options,
                       DownloadCompletion completion) override;
    std::shared_ptr<CameraItem> make_item(CardEntry entry, AddedAfterCatalogue added);

    CameraAddress address_;
    std::chrono::milliseconds relist_interval_;
    std::unique_ptr<CameraWorker> worker_;
    std::unordered_map<std::string, std::shared_ptr<CameraItem>> items_by_path_;
};

}  // namespace fl::imagecapture::gphoto2
