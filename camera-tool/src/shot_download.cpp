// Which catalogue items camlink downloads, under which names, and what their completions do.
#include "camlink.hpp"

namespace fl::camlink {

namespace im = fl::imagecapture;

namespace {
// A shot created this long or longer before the session start belongs to an earlier session.
constexpr std::chrono::seconds old_shot_margin{5};
// One request and two retries in a row, then the item waits for the camera to report it again.
constexpr int max_failed_attempts_retried = 2;
}  // namespace

bool Camlink::shot_during_session(const im::CameraItem& item) const {
    const auto& created = item.creation_date();
    return created && *created - started_ > -old_shot_margin;
}

void Camlink::remember(im::CameraDevice& camera, im::CameraItem& item, FolderSnapshot& snapshot) {
    const std::string key = item_key(item);
    // Each shot is decided once, whatever it is found to be: a catalogue or a change naming it
    // again is passed over (a failed download forgets it, so that it is decided again).
    if (!known_.insert(key).second) return;
    const bool added = item.was_added_after_content_catalog_completed();
    // Most of an old card's catalogue ends here, before any name is looked at.
    if (!added && !shot_during_session(item)) return;
    im::CameraFile* file = item.as_file();
    const std::string name = item.name().value_or("");
    // Catalogue items may have been copied by an earlier session; shots taken while tethered
    // are always fresh, whatever the folder holds.
    const bool skip = file == nullptr || is_video_name(name) ||
                      (!added && already_copied(folder_, snapshot, name.empty() ? name : safe_file_name(name),
                                                file->file_size()));
    if (skip) return;
    download(camera, *file, key);
}

void Camlink::download(im::CameraDevice& camera, im::CameraFile& file, const std::string& key) {
    const std::string wanted = safe_file_name(file.name().value_or("photo.jpg"));
    const std::string target =
        unique_name(folder_, wanted, [this](const std::string& name) { return reserved_.contains(name); });
    reserved_.insert(target);
    im::DownloadOptions options{
        .downloads_directory = folder_.path(),
        .save_as_filename = target,
        .download_sidecar_files = true,
        .delete_after_successful_download = delete_from_card_ == DeleteFromCard::Yes,
    };
    auto held_camera = std::static_pointer_cast<im::CameraDevice>(camera.shared_from_this());
    auto held_file = file.shared_from_this();
    file.request_download(options, [weak = weak_from_this(), held_camera, held_file, key, target](
                                       const std::optional<std::string>& landed,
                                       const std::optional<im::Error>& error) {
        const auto self = weak.lock();
        if (!self) return;
        self->reserved_.erase(target);
        if (error) {
            self->download_failed(*held_camera, *held_file, key, *error);
        } else {
            self->download_landed(key, landed.value_or(target));
        }
    });
}

void Camlink::download_failed(im::CameraDevice& camera, im::CameraFile& file, const std::string& key,
                              const im::Error& error) {
    known_.erase(key);
    emit({.event = "error", .message = error.description});
    const int failures = ++attempts_[key];
    if (failures <= max_failed_attempts_retried && accepting_.contains(camera.id())) {
        FolderSnapshot snapshot(folder_);
        remember(camera, file, snapshot);
    }
}

void Camlink::download_landed(const std::string& key, const std::string& landed) {
    attempts_.erase(key);
    const auto size = folder_.entry_size(landed);
    emit({.event = "file",
          .name = landed,
          .path = (folder_.path() / landed).string(),
          .size = size ? static_cast<std::int64_t>(*size) : 0});
}

}  // namespace fl::camlink
