#pragma once
// The thread that owns one libgphoto2 camera: opens it, lists its card, watches for new files
// (through the camera's events, or by listing the card again where the driver has none) and
// runs downloads in the order they were asked for.
#include "imagecapture/camera.hpp"
#include "imagecapture/gphoto2/landing.hpp"
#include "imagecapture/gphoto2/session.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fl::imagecapture::gphoto2 {

class Gphoto2Camera;

struct DownloadJob {
    std::string card_folder;
    std::string card_name;
    std::vector<std::string> sidecars;
    DownloadOptions options;
    DownloadCompletion completion;
};

class CameraWorker {
public:
    CameraWorker(RunLoop& loop, std::weak_ptr<Gphoto2Camera> camera, CameraAddress address,
                 std::chrono::milliseconds relist_interval);
    // Stops and waits for the thread, which finishes the camera call it is in first.
    ~CameraWorker();
    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    void enqueue(DownloadJob job);
    // Fails the downloads still queued, now and later, and lets the thread end.
    void stop();

private:
    void run();
    void serve();
    bool watch(Session& session);
    void relist(Session& session);
    void take_event(Session& session, const CameraEvent& event);
    void run_download(Session& session, DownloadJob job);
    bool land_sidecar(Session& session, const DownloadJob& job, const std::string& landed, const std::string& sidecar,
                      Landing::Durability durability);
    void fail(DownloadJob job, std::string text);
    // Posts work that touches the camera; it is dropped once the camera is gone.
    template <typename Apply>
    void post_to_camera(Apply apply);

    RunLoop& loop_;
    std::weak_ptr<Gphoto2Camera> camera_;
    CameraAddress address_;
    std::chrono::milliseconds relist_interval_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DownloadJob> jobs_;
    bool stopping_ = false;

    // Worker thread only: the card paths it has reported, whether the camera reports events,
    // and when to list the card again when it does not.
    std::set<std::string> seen_paths_;
    bool events_supported_ = true;
    std::chrono::steady_clock::time_point next_relist_{};
    std::thread thread_;
};

}  // namespace fl::imagecapture::gphoto2
