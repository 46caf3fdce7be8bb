/*
 * Stands in for a real camera backend by holding things back until the test releases them. Cameras
 * plugged in before browsing starts wait in waiting_ until start_impl() reports them, and
 * requested downloads wait in pending_ until succeed_next() or fail_next() completes the oldest.
 * Completions are called directly, not posted to the loop.
 */
#include "imagecapture/scripted/scripted.hpp"

#include <fstream>
#include <stdexcept>
#include <utility>

namespace fl::imagecapture::scripted {

std::shared_ptr<ScriptedCamera> ScriptedBrowser::make_camera(std::optional<std::string> name, DeviceKind kind,
                                                             DeviceLocation location) {
    return std::make_shared<ScriptedCamera>(loop_, kind, location, std::move(name));
}

void ScriptedBrowser::plug(const std::shared_ptr<Device>& device, MoreComing more) {
    if (!is_browsing()) {
        waiting_.push_back(device);
        return;
    }
    report_added(device, more);
}

void ScriptedBrowser::unplug(const std::shared_ptr<Device>& device, MoreComing more) {
    // Keeps start_impl() from announcing a camera that left before browsing began.
    std::erase(waiting_, device);
    report_removed(device, more);
}

void ScriptedBrowser::start_impl() {
    // The list is moved out first, so a delegate that calls plug() or unplug() during the reports
    // cannot disturb this loop.
    auto waiting = std::exchange(waiting_, {});
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // With three waiting cameras the flags are Yes, Yes, No.
        report_added(waiting[i], i + 1 < waiting.size() ? MoreComing::Yes : MoreComing::No);
    }
}

ScriptedCamera::ScriptedCamera(RunLoop& loop, DeviceKind kind, DeviceLocation location,
                               std::optional<std::string> name)
    : CameraDevice(loop, kind, location, std::move(name)) {}

std::shared_ptr<CameraFile> ScriptedCamera::make_file(ItemInfo info, AddedAfterCatalogue added) {
    info.kind = ItemKind::File;
    // shared_from_this() needs a camera already owned by a shared_ptr, as make_camera() creates
    // it.
    auto self = std::static_pointer_cast<CameraDevice>(shared_from_this());
    return std::make_shared<CameraFile>(std::move(info), added, self);
}

std::shared_ptr<CameraItem> ScriptedCamera::make_folder(std::string name, AddedAfterCatalogue added) {
    ItemInfo info;
    info.kind = ItemKind::Folder;
    info.name = std::move(name);
    return std::make_shared<CameraItem>(std::move(info), added);
}

void ScriptedCamera::download_impl(const std::shared_ptr<CameraFile>& file, const DownloadOptions& options,
                                   DownloadCompletion completion) {
    pending_.push_back(PendingDownload{file, options, std::move(completion)});
}

PendingDownload ScriptedCamera::take_next() {
    if (pending_.empty()) throw std::logic_error("no pending download to complete");
    PendingDownload next = std::move(pending_.front());
    // The entry is gone before its completion runs, so a completion that requests another download
    // simply appends to pending_.
    pending_.erase(pending_.begin());
    return next;
}

void ScriptedCamera::succeed_next(std::optional<std::string> landed, Write write, std::size_t size) {
    PendingDownload next = take_next();
    const std::string name = landed.value_or(next.options.save_as_filename);
    if (write == Write::Yes) {
        std::ofstream out(next.options.downloads_directory / name, std::ios::binary);
        out << std::string(size, 'x');
    }
    // Passes landed as given: without it the file lies under save_as_filename, but the completion
    // receives no name.
    next.completion(landed, std::nullopt);
}

void ScriptedCamera::fail_next(std::string description) {
    PendingDownload next = take_next();
    next.completion(std::nullopt, Error{std::move(description)});
}

}  // namespace fl::imagecapture::scripted
