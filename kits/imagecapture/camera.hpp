#pragma once
// Cameras, their catalogue of items on the card, and downloads of camera files.
#include "imagecapture/device.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fl::imagecapture {

enum class ItemKind { File, Folder };

// What a camera knows about one entry of its card. Backends fill it in; it does not change.
struct ItemInfo {
    ItemKind kind = ItemKind::File;
    std::optional<std::string> name{};
    // Name of the folder on the card that holds the item; absent at the top of the card.
    std::optional<std::string> parent_folder{};
    std::optional<std::chrono::system_clock::time_point> creation_date{};
    // Size on the card in bytes (files only).
    std::int64_t file_size = 0;
    // Where the backend finds the item on the card; opaque to everyone else.
    std::string card_path{};
    // Files that belong to this one and travel with it (metadata, voice memos): their names in
    // the same card folder. They are not items of their own.
    std::vector<std::string> sidecar_names{};
};

enum class AddedAfterCatalogue { No, Yes };

class CameraFile;

class CameraItem {
public:
    CameraItem(ItemInfo info, AddedAfterCatalogue added) : info_(std::move(info)), added_(added) {}
    virtual ~CameraItem() = default;

    ItemKind kind() const { return info_.kind; }
    const std::optional<std::string>& name() const { return info_.name; }
    const std::optional<std::string>& parent_folder() const { return info_.parent_folder; }
    const std::optional<std::chrono::system_clock::time_point>& creation_date() const { return info_.creation_date; }
    bool was_added_after_content_catalog_completed() const { return added_ == AddedAfterCatalogue::Yes; }
    const std::string& card_path() const { return info_.card_path; }
    // This item as a file, or nothing for a folder.
    virtual CameraFile* as_file() { return nullptr; }

protected:
    const ItemInfo& info() const { return info_; }

private:
    ItemInfo info_;
    AddedAfterCatalogue added_;
};

struct DownloadOptions {
    std::filesystem::path downloads_directory{};
    // The name to save under. The file is created new: an existing file is never replaced,
    // and when the name is taken the backend lands the file under a free numbered name.
    std::string save_as_filename{};
    // Sidecars land beside the file under its landed name with their own extensions; one
    // whose name is taken is left on the card.
    bool download_sidecar_files = false;
    bool delete_after_successful_download = false;
};

// Called once, on the run loop: the name under which the file landed, or an error.
using DownloadCompletion = std::function<void(const std::optional<std::string>& filename,
                                              const std::optional<Error>& error)>;

class CameraFile final : public CameraItem, public std::enable_shared_from_this<CameraFile> {
public:
    CameraFile(ItemInfo info, AddedAfterCatalogue added, const std::shared_ptr<CameraDevice>& camera);

    CameraFile* as_file() override { return this; }
    std::int64_t file_size() const { return info().file_size; }
    const std::vector<std::string>& sidecar_names() const { return info().sidecar_names; }

    // Starts a download and returns at once. When the camera is gone, the completion reports
    // that as an error.
    void request_download(const DownloadOptions& options, DownloadCompletion completion);

private:
    std::weak_ptr<CameraDevice> camera_;
    RunLoop& loop_;
};

class CameraDeviceDelegate : public DeviceDelegate {
public:
    // The session is open and media_files() holds the whole catalogue; once per session.
    virtual void device_did_become_ready_with_complete_content_catalog(CameraDevice& camera) = 0;
    // Items that appeared on the card after the catalogue, in the order the camera saw them.
    virtual void camera_device_did_add_items(CameraDevice& camera,
                                             const std::vector<std::shared_ptr<CameraItem>>& items) = 0;
    virtual void camera_device_did_remove_items(CameraDevice&, const std::vector<std::shared_ptr<CameraItem>>&) {}
};

class CameraDevice : public Device {
public:
    CameraDevice* as_camera() override { return this; }
    // The files of the catalogue, once it is complete; absent before.
    const std::optional<std::vector<std::shared_ptr<CameraFile>>>& media_files() const { return media_files_; }

    // Backend side, on the run loop.
    void report_catalogue(std::vector<std::shared_ptr<CameraFile>> files);
    void report_added_items(const std::vector<std::shared_ptr<CameraItem>>& items);
    void report_removed_items(const std::vector<std::shared_ptr<CameraItem>>& items);

protected:
    using Device::Device;
    friend class CameraFile;
    // Starts the download of file; the completion must run once, on the run loop.
    virtual void download_impl(const std::shared_ptr<CameraFile>& file, const DownloadOptions& options,
                               DownloadCompletion completion) = 0;

private:
    CameraDeviceDelegate* camera_delegate() const;

    std::optional<std::vector<std::shared_ptr<CameraFile>>> media_files_;
};

}  // namespace fl::imagecapture
