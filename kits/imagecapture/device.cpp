/*
 * Keeps the state that camera backends share and passes their reports on to delegates. A caller's
 * request goes down through an _impl method, and the backend later answers through a report_
 * method, which updates the state first and then calls the delegate, so a delegate that queries
 * the object sees the new state. Delegates are optional throughout. Nothing here locks except the
 * atomic id counter, so the reports belong on the run loop's thread.
 */
#include "imagecapture/camera.hpp"

#include <algorithm>
#include <atomic>

namespace fl::imagecapture {

namespace {
// fetch_add returns the value before the increment, so the first device gets 1 and the next 2. Ids
// are not handed back when a device goes away.
DeviceId next_device_id() {
    static std::atomic<DeviceId> next{1};
    return next.fetch_add(1);
}

std::uint32_t kind_bit(DeviceKind kind) {
    return kind == DeviceKind::Camera ? device_type_camera : device_type_scanner;
}

std::uint32_t location_bit(DeviceLocation location) {
    return location == DeviceLocation::Local ? device_location_local : device_location_shared;
}
}  // namespace

Device::Device(RunLoop& loop, DeviceKind kind, DeviceLocation location, std::optional<std::string> name)
    : loop_(loop), id_(next_device_id()), kind_(kind), location_(location), name_(std::move(name)) {}

void Device::request_open_session() {
    // A second request while one is under way or open would open the camera twice.
    if (session_requested_) return;
    // Set before the backend is called, so a request made from within open_session_impl is ignored
    // as well.
    session_requested_ = true;
    open_session_impl();
}

void Device::report_session_opened(const std::optional<Error>& error) {
    session_open_ = !error;
    if (delegate_ != nullptr) delegate_->device_did_open_session(*this, error);
}

// Clearing both flags is what lets request_open_session reach the backend again.
void Device::report_session_closed(const std::optional<Error>& error) {
    session_open_ = false;
    session_requested_ = false;
    if (delegate_ != nullptr) delegate_->device_did_close_session(*this, error);
}

void Device::report_removed() {
    session_open_ = false;
    if (delegate_ != nullptr) delegate_->did_remove_device(*this);
}

void DeviceBrowser::start() {
    // A second start must not reach the backend: Gphoto2Browser would assign over a running
    // thread, which terminates the program.
    if (browsing_) return;
    browsing_ = true;
    start_impl();
}

bool DeviceBrowser::matches(const Device& device) const {
    // Each half of the mask is tested separately. With the default 0x101 a local camera passes
    // (0x1 and 0x100), but a shared one fails because 0x200 & 0x101 is 0.
    return (mask_ & kind_bit(device.kind())) != 0 && (mask_ & location_bit(device.location())) != 0;
}

void DeviceBrowser::report_added(const std::shared_ptr<Device>& device, MoreComing more_coming) {
    if (!matches(*device)) return;
    devices_.push_back(device);
    if (delegate_ != nullptr) delegate_->device_browser_did_add_device(*this, device, more_coming);
}

void DeviceBrowser::report_removed(const std::shared_ptr<Device>& device, MoreComing more_going) {
    const auto found = std::find(devices_.begin(), devices_.end(), device);
    // Devices that matches() turned away were never stored, so their removal ends here without a
    // call to any delegate.
    if (found == devices_.end()) return;
    devices_.erase(found);
    // The device's own delegate hears of the removal before the browser's does.
    device->report_removed();
    if (delegate_ != nullptr) delegate_->device_browser_did_remove_device(*this, device, more_going);
}

// The camera owns its files through media_files_, so the file points back weakly to avoid a cycle.
// It keeps the loop itself to have somewhere to report once the camera is gone.
CameraFile::CameraFile(ItemInfo info, AddedAfterCatalogue added, const std::shared_ptr<CameraDevice>& camera)
    : CameraItem(std::move(info), added), camera_(camera), loop_(camera->loop()) {}

void CameraFile::request_download(const DownloadOptions& options, DownloadCompletion completion) {
    if (auto camera = camera_.lock()) {
        camera->download_impl(shared_from_this(), options, std::move(completion));
        return;
    }
    // Posted rather than called, so the completion does not run inside request_download.
    loop_.post([completion = std::move(completion)] {
        completion(std::nullopt, Error{"The camera is no longer connected."});
    });
}

CameraDeviceDelegate* CameraDevice::camera_delegate() const {
    // Gives null both when no delegate is set and when the delegate watches plain devices only.
    return dynamic_cast<CameraDeviceDelegate*>(delegate());
}

void CameraDevice::report_catalogue(std::vector<std::shared_ptr<CameraFile>> files) {
    media_files_ = std::move(files);
    if (auto* watcher = camera_delegate()) watcher->device_did_become_ready_with_complete_content_catalog(*this);
}

void CameraDevice::report_added_items(const std::vector<std::shared_ptr<CameraItem>>& items) {
    // Before the catalogue is complete the list stays absent instead of starting as a partial one;
    // the delegate is told of the items either way.
    if (media_files_) {
        for (const auto& item : items) {
            if (auto* file = item->as_file()) media_files_->push_back(file->shared_from_this());
        }
    }
    if (auto* watcher = camera_delegate()) watcher->camera_device_did_add_items(*this, items);
}

void CameraDevice::report_removed_items(const std::vector<std::shared_ptr<CameraItem>>& items) {
    if (media_files_) {
        // Compares object identity, not names or paths, so the backend must pass the same items it
        // reported earlier.
        std::erase_if(*media_files_, [&](const std::shared_ptr<CameraFile>& file) {
            return std::any_of(items.begin(), items.end(),
                               [&](const auto& item) { return item.get() == static_cast<CameraItem*>(file.get()); });
        });
    }
    if (auto* watcher = camera_delegate()) watcher->camera_device_did_remove_items(*this, items);
}

}  // namespace fl::imagecapture
