/*
 * Connects one camera to its worker: opening a session creates the worker, downloads are queued to
 * it, and lists of card entries are turned into items for the delegate. items_by_path_ remembers
 * each item by its card path, so that a later removal, which names only a path, can be reported
 * with the very object handed out before.
 */
#include "imagecapture/gphoto2/camera.hpp"

#include "imagecapture/gphoto2/worker.hpp"

namespace fl::imagecapture::gphoto2 {

namespace {
// Takes the last part of a path: "/DCIM/100ABC" gives "100ABC", while "/" leaves nothing after the
// slash and so gives no name.
std::optional<std::string> folder_name(const std::string& folder) {
    const auto slash = folder.rfind('/');
    std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    return name;
}
}  // namespace

// The base class is initialised first and copies the model as the device's name, before address is
// moved into address_.
Gphoto2Camera::Gphoto2Camera(RunLoop& loop, CameraAddress address, std::chrono::milliseconds relist_interval)
    : CameraDevice(loop, DeviceKind::Camera, DeviceLocation::Local, address.model),
      address_(std::move(address)),
      relist_interval_(relist_interval) {}

Gphoto2Camera::~Gphoto2Camera() = default;

void Gphoto2Camera::disconnect() {
    // There is no worker until a session has been requested, and the browser disconnects cameras
    // that never had one.
    if (worker_) worker_->stop();
}

void Gphoto2Camera::open_session_impl() {
    // shared_from_this works only once a shared_ptr owns the camera, so this could not be done in
    // the constructor.
    auto self = std::static_pointer_cast<Gphoto2Camera>(shared_from_this());
    worker_ = std::make_unique<CameraWorker>(loop(), self, address_, relist_interval_);
}

void Gphoto2Camera::download_impl(const std::shared_ptr<CameraFile>& file, const DownloadOptions& options,
                                  DownloadCompletion completion) {
    if (!worker_) {
        // Posted so that the caller gets this failure after the request returns, as with a camera
        // that is gone.
        loop().post([completion = std::move(completion)] {
            completion(std::nullopt, Error{"Could not download from the camera (its session is not open)."});
        });
        return;
    }
    const auto slash = file->card_path().rfind('/');
    // "/DCIM/100ABC/a.jpg" splits into "/DCIM/100ABC" and "a.jpg". For "/a.jpg" the slash is at 0
    // and the part before it is empty, so the root is named explicitly.
    std::string folder = slash == 0 ? "/" : file->card_path().substr(0, slash);
    worker_->enqueue(DownloadJob{std::move(folder), file->card_path().substr(slash + 1), file->sidecar_names(),
                                 options, std::move(completion)});
}

std::shared_ptr<CameraItem> Gphoto2Camera::make_item(CardEntry entry, AddedAfterCatalogue added) {
    // Taken while entry is still whole, since its name is moved out just below.
    std::string path = entry.path();
    ItemInfo info{
        .kind = entry.kind,
        .name = std::move(entry.name),
        .parent_folder = folder_name(entry.folder),
        .creation_date = entry.modified ? std::optional(std::chrono::system_clock::from_time_t(*entry.modified))
                                        : std::nullopt,
        .file_size = entry.size,
        .card_path = path,
        .sidecar_names = std::move(entry.sidecars),
    };
    std::shared_ptr<CameraItem> item;
    if (entry.kind == ItemKind::File) {
        auto self = std::static_pointer_cast<CameraDevice>(shared_from_this());
        item = std::make_shared<CameraFile>(std::move(info), added, self);
    } else {
        item = std::make_shared<CameraItem>(std::move(info), added);
    }
    // An entry already stored under this path is replaced, so the map holds the latest item for
    // it.
    items_by_path_.insert_or_assign(std::move(path), item);
    return item;
}

void Gphoto2Camera::apply_catalogue(std::vector<CardEntry> entries) {
    std::vector<std::shared_ptr<CameraFile>> files;
    files.reserve(entries.size());
    items_by_path_.reserve(items_by_path_.size() + entries.size());
    for (auto& entry : entries) {
        auto item = make_item(std::move(entry), AddedAfterCatalogue::No);
        // Folders are remembered by path but left out of the catalogue, which lists files only.
        if (auto* file = item->as_file()) files.push_back(file->shared_from_this());
    }
    report_catalogue(std::move(files));
}

void Gphoto2Camera::apply_changes(const std::vector<CardEntry>& added, const std::vector<std::string>& removed_paths) {
    std::vector<std::shared_ptr<CameraItem>> gone;
    // Removals go first: a path in both lists then loses its old item and gains a new one, whereas
    // the other order would drop the new item. Paths that are not known are skipped.
    for (const auto& path : removed_paths) {
        if (auto found = items_by_path_.find(path); found != items_by_path_.end()) {
            gone.push_back(found->second);
            items_by_path_.erase(found);
        }
    }
    if (!gone.empty()) report_removed_items(gone);
    std::vector<std::shared_ptr<CameraItem>> fresh;
    for (const auto& entry : added) fresh.push_back(make_item(entry, AddedAfterCatalogue::Yes));
    if (!fresh.empty()) report_added_items(fresh);
}

}  // namespace fl::imagecapture::gphoto2
