#pragma once
// The camera watcher: accepts the cameras the browser reports, opens their sessions, hands
// each catalogue item to the download rules (shot_download.cpp) and writes status lines.
// Everything runs on the run loop's thread, one callback at a time, so nothing here locks.
#include "command_line.hpp"
#include "shot_names.hpp"
#include "status_line.hpp"

#include "imagecapture/camera.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

namespace fl::camlink {

struct CamlinkSettings {
    std::filesystem::path folder;
    // Shots created 5 s or more before this are old.
    std::chrono::system_clock::time_point started;
    DeleteFromCard delete_from_card = DeleteFromCard::No;
};

// How long after its catalogue a camera is reported ready to shoot.
inline constexpr std::chrono::milliseconds ready_delay{1500};

class Camlink final : public imagecapture::DeviceBrowserDelegate,
                      public imagecapture::CameraDeviceDelegate,
                      public std::enable_shared_from_this<Camlink> {
public:
    // Delayed work and download completions hold the watcher weakly, so it lives in a
    // shared_ptr. browser, loop and sink must outlive it.
    static std::shared_ptr<Camlink> create(CamlinkSettings settings, imagecapture::DeviceBrowser& browser,
                                           imagecapture::RunLoop& loop, LineSink& sink);

    // Becomes the browser's delegate, browses local cameras, starts the browser and writes the
    // waiting line. The caller runs the loop.
    void start();

    void device_browser_did_add_device(imagecapture::DeviceBrowser& browser,
                                       const std::shared_ptr<imagecapture::Device>& device,
                                       imagecapture::MoreComing more_coming) override;
    void device_browser_did_remove_device(imagecapture::DeviceBrowser& browser,
                                          const std::shared_ptr<imagecapture::Device>& device,
                                          imagecapture::MoreComing more_going) override;
    void device_did_open_session(imagecapture::Device& device,
                                 const std::optional<imagecapture::Error>& error) override;
    void device_did_close_session(imagecapture::Device& device,
                                  const std::optional<imagecapture::Error>& error) override;
    void did_remove_device(imagecapture::Device& device) override;
    void device_did_become_ready_with_complete_content_catalog(imagecapture::CameraDevice& camera) override;
    void camera_device_did_add_items(imagecapture::CameraDevice& camera,
                                     const std::vector<std::shared_ptr<imagecapture::CameraItem>>& items) override;

private:
    Camlink(CamlinkSettings settings, imagecapture::DeviceBrowser& browser, imagecapture::RunLoop& loop,
            LineSink& sink);

    void emit(const UsbHelperEvent& event);
    void report_ready_later(imagecapture::CameraDevice& camera, const std::string& name);
    void forget_camera(imagecapture::DeviceId camera);

    // The download rules, in shot_download.cpp.
    void remember(imagecapture::CameraDevice& camera, imagecapture::CameraItem& item, FolderSnapshot& snapshot);
    bool shot_during_session(const imagecapture::CameraItem& item) const;
    void download(imagecapture::CameraDevice& camera, imagecapture::CameraFile& file, const std::string& key);
    void download_failed(imagecapture::CameraDevice& camera, imagecapture::CameraFile& file, const std::string& key,
                         const imagecapture::Error& error);
    void download_landed(const std::string& key, const std::string& landed);

    Folder folder_;
    std::chrono::system_clock::time_point started_;
    DeleteFromCard delete_from_card_;
    imagecapture::DeviceBrowser& browser_;
    imagecapture::RunLoop& loop_;
    LineSink& sink_;

    std::set<imagecapture::DeviceId> accepting_;
    std::set<imagecapture::DeviceId> opened_;
    std::unordered_set<std::string> known_;
    std::map<std::string, int> attempts_;
    // Target names of downloads that have not landed yet, so that two of them never get one
    // name.
    std::set<std::string> reserved_;
    // The ready report each camera waits for; a camera that closes or goes away in the
    // meantime loses its entry and is never reported ready.
    std::map<imagecapture::DeviceId, std::uint64_t> pending_ready_;
    std::uint64_t next_ready_ = 0;
};

}  // namespace fl::camlink
