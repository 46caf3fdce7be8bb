/*
 * Follows locally attached cameras from plug-in to removal and writes each change as a status line
 * to the sink. The browser reports a device, a session is requested for it, and the camera is
 * announced as ready only after its catalogue has been walked and a delay has passed. Three
 * records keyed by camera id carry this: opened_ for cameras whose session was requested,
 * pending_ready_ for those waiting out the delay, and accepting_ for those announced as ready.
 * Files in the catalogue and files added later both go through remember().
 */
#include "camlink.hpp"

#include <algorithm>
#include <cctype>

namespace fl::camlink {

namespace im = fl::imagecapture;

namespace {

// Kind and location are separate bits of one mask, so both are needed to ask for cameras attached
// to this machine.
constexpr std::uint32_t local_cameras = im::device_type_camera | im::device_location_local;

UsbHelperEvent waiting_line() {
    return {.event = "status", .state = "waiting", .message = "Waiting for a camera. Not ready to shoot yet."};
}

UsbHelperEvent status_line(std::string state, std::optional<std::string> name, std::string message) {
    return {.event = "status", .state = std::move(state), .name = std::move(name), .message = std::move(message)};
}

// Phones and tablets show up as cameras too, but their shots are not tethered shots.
bool is_phone_or_tablet(std::string_view name) {
    // Ignores case, so "Anna's iPhone" matches "iphone". The casts are needed because tolower is
    // undefined for negative char values, which bytes outside ASCII can be. An empty name matches
    // nothing and is treated as a camera.
    const auto contains = [&](std::string_view word) {
        return std::search(name.begin(), name.end(), word.begin(), word.end(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               }) != name.end();
    };
    return contains("iphone") || contains("ipad");
}

}  // namespace

// The object has to be owned by a shared_ptr from the start, because report_ready_later() relies
// on weak_from_this().
std::shared_ptr<Camlink> Camlink::create(CamlinkSettings settings, im::DeviceBrowser& browser, im::RunLoop& loop,
                                         LineSink& sink) {
    return std::shared_ptr<Camlink>(new Camlink(std::move(settings), browser, loop, sink));
}

// Browser, loop and sink are held by reference, so they have to outlive this object.
Camlink::Camlink(CamlinkSettings settings, im::DeviceBrowser& browser, im::RunLoop& loop, LineSink& sink)
    : folder_(std::move(settings.folder)),
      started_(settings.started),
      delete_from_card_(settings.delete_from_card),
      browser_(browser),
      loop_(loop),
      sink_(sink) {}

// The delegate and the mask are set before the browser starts, so that the first device found
// already reaches this object and is already filtered.
void Camlink::start() {
    browser_.set_delegate(this);
    browser_.set_browsed_device_type_mask(local_cameras);
    browser_.start();
    emit(waiting_line());
}

void Camlink::emit(const UsbHelperEvent& event) { sink_.write_line(serialize(event)); }

void Camlink::device_browser_did_add_device(im::DeviceBrowser&, const std::shared_ptr<im::Device>& device,
                                            im::MoreComing) {
    if (device->as_camera() == nullptr) return;
    const std::string name = device->name().value_or("");
    if (is_phone_or_tablet(name)) return;
    // Both come before the session request: the delegate so that its outcome is received here, the
    // id so that a later removal is recognised as one of ours.
    device->set_delegate(this);
    opened_.insert(device->id());
    emit(status_line("connecting", name.empty() ? "Camera" : name,
                     "Connecting to " + (name.empty() ? std::string("the camera") : name) +
                         ". Not ready to shoot yet."));
    device->request_open_session();
}

void Camlink::device_browser_did_remove_device(im::DeviceBrowser&, const std::shared_ptr<im::Device>& device,
                                               im::MoreComing) {
    forget_camera(device->id());
    // Nothing to erase means the device was passed over when it was added, so its removal is not
    // reported either. Otherwise the line depends on who is left: none gives "waiting", only
    // cameras still opening gives "connecting", and if another one is ready nothing is written,
    // because shooting can go on.
    if (opened_.erase(device->id()) == 0) return;
    if (opened_.empty()) {
        emit(waiting_line());
    } else if (accepting_.empty()) {
        emit(status_line("connecting", std::nullopt, "Connecting to the camera. Not ready to shoot yet."));
    }
}

// Success writes nothing, because an open session does not yet mean the camera can shoot; that is
// reported after the catalogue.
void Camlink::device_did_open_session(im::Device&, const std::optional<im::Error>& error) {
    if (error) emit({.event = "error", .message = error->description});
}

void Camlink::device_did_close_session(im::Device& device, const std::optional<im::Error>&) {
    forget_camera(device.id());
}

void Camlink::did_remove_device(im::Device& device) { forget_camera(device.id()); }

// Erasing the pending entry is what cancels a ready message: the posted task still runs, but finds
// no ticket and stops. opened_ is left alone, since a closed session does not mean the camera was
// unplugged.
void Camlink::forget_camera(im::DeviceId camera) {
    accepting_.erase(camera);
    pending_ready_.erase(camera);
}

void Camlink::device_did_become_ready_with_complete_content_catalog(im::CameraDevice& camera) {
    if (const auto& files = camera.media_files()) {
        // remember() may request downloads; the catalogue is copied so that nothing it does
        // to the camera's list disturbs the walk.
        const auto catalogue = *files;
        // Makes room for the whole catalogue at once, so that known_ need not grow step by step.
        // One snapshot of the folder then serves every file of the walk.
        known_.reserve(known_.size() + catalogue.size());
        FolderSnapshot snapshot(folder_);
        for (const auto& file : catalogue) remember(camera, *file, snapshot);
    }
    const std::string name = camera.name().value_or("Camera");
    emit(status_line("connecting", name, "Connecting to " + name + ". The camera is still opening. Do not shoot yet."));
    report_ready_later(camera, name);
}

// Each call takes a new ticket and overwrites the camera's earlier one. If a camera completes its
// catalogue twice, with tickets 1 and 2, the first task finds 2 and does nothing, so only the
// later delay leads to "ready".
void Camlink::report_ready_later(im::CameraDevice& camera, const std::string& name) {
    const std::uint64_t ticket = ++next_ready_;
    pending_ready_[camera.id()] = ticket;
    // The task holds a weak pointer, so it neither keeps this object alive nor touches it once it
    // is gone. It copies the id and the name because the camera may have been removed by the time
    // it runs.
    loop_.post_after(ready_delay, [weak = weak_from_this(), id = camera.id(), ticket, name] {
        const auto self = weak.lock();
        if (!self) return;
        const auto pending = self->pending_ready_.find(id);
        if (pending == self->pending_ready_.end() || pending->second != ticket) return;
        self->pending_ready_.erase(pending);
        self->accepting_.insert(id);
        self->emit(status_line("ready", name, "Connected to " + name + ". Ready to shoot."));
    });
}

void Camlink::camera_device_did_add_items(im::CameraDevice& camera,
                                          const std::vector<std::shared_ptr<im::CameraItem>>& items) {
    // Taken anew for each batch, so files that reached the folder since the last one are seen.
    FolderSnapshot snapshot(folder_);
    for (const auto& item : items) remember(camera, *item, snapshot);
}

}  // namespace fl::camlink
