/*
 * Finds cameras and runs single requests on an opened one, turning libgphoto2 result codes into
 * values or failure texts. Detection and opening share a driver list and the last port list, both
 * kept for the whole process and used under one mutex. An opened session owns its camera and
 * context, and its later calls take no lock, relying on the one thread that uses it. A card
 * listing walks the folders recursively, asking for file details just where the caller wants them.
 */
#include "imagecapture/gphoto2/session.hpp"

#include "imagecapture/gphoto2/held_libraries.hpp"

#include <gphoto2/gphoto2.h>

#include "platform/errors.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace fl::imagecapture::gphoto2 {

namespace {

// Loading the drivers and probing the ports touch process-wide state of libgphoto2, so one
// thread at a time does either; the driver list is loaded once.
std::mutex& library_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with the library mutex held. The result is shared and must not be freed by callers. A
// failed load is remembered as null too, so callers check for it; the context serves the first
// call alone.
CameraAbilitiesList* drivers_locked(GPContext* context) {
    static CameraAbilitiesList* drivers = [context] {
        // Must be alive before the load starts and until it ends, since its destructor lets the
        // driver libraries go again.
        const HeldLibraries held(camera_driver_folder());
        CameraAbilitiesList* list = nullptr;
        if (gp_abilities_list_new(&list) < GP_OK) return static_cast<CameraAbilitiesList*>(nullptr);
        if (gp_abilities_list_load(list, context) < GP_OK) {
            gp_abilities_list_free(list);
            return static_cast<CameraAbilitiesList*>(nullptr);
        }
        return list;
    }();
    return drivers;
}

// The result must be a libgphoto2 code; errno values go through errno_text instead.
std::string failure(std::string_view what, int result) {
    return fmt::format("Could not {} ({}).", what, gp_result_as_string(result));
}

// Owners of libgphoto2's reference-counted objects.
struct ListDeleter {
    void operator()(CameraList* list) const { gp_list_free(list); }
};
using ListPtr = std::unique_ptr<CameraList, ListDeleter>;

// Null when the list can't be made, so callers test the pointer before use.
ListPtr new_list() {
    CameraList* list = nullptr;
    return gp_list_new(&list) < GP_OK ? ListPtr{} : ListPtr{list};
}

struct PortsDeleter {
    void operator()(GPPortInfoList* ports) const { gp_port_info_list_free(ports); }
};
using PortsPtr = std::unique_ptr<GPPortInfoList, PortsDeleter>;

PortsPtr load_ports() {
    GPPortInfoList* ports = nullptr;
    if (gp_port_info_list_new(&ports) < GP_OK) return {};
    // Owned before the load, so a failed load frees the list on return.
    PortsPtr owned{ports};
    if (gp_port_info_list_load(ports) < GP_OK) return {};
    return owned;
}

// The port list of the last detection, kept for opening what it found: loading the list
// loads every port library again (and starts USB anew). Only under the library mutex. Never
// destroyed, like the drivers: a detection still running as the program ends may use it.
PortsPtr& last_ports_locked() {
    static PortsPtr* const ports = new PortsPtr;
    return *ports;
}

// The port list that knows this port: the last detection's, or a fresh one when the port is
// not in it (a camera plugged in since, or an address that no detection gave).
GPPortInfoList* ports_for_locked(const std::string& port, int& index) {
    PortsPtr& last = last_ports_locked();
    index = last ? gp_port_info_list_lookup_path(last.get(), port.c_str()) : GP_ERROR;
    if (index >= GP_OK) return last.get();
    // This frees the earlier list, so nothing taken from it may still be in use here.
    last = load_ports();
    index = last ? gp_port_info_list_lookup_path(last.get(), port.c_str()) : GP_ERROR;
    return last.get();
}

// The root already ends in a slash: "/" and DCIM give /DCIM, while /DCIM and 100CANON give
// /DCIM/100CANON.
std::string child_path(const std::string& folder, const char* name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// Folder trees deeper than this are a loop in a driver, not a card.
constexpr int max_folder_depth = 32;

}  // namespace

std::vector<CameraAddress> detect_cameras() {
    std::lock_guard lock(library_mutex());
    GPContext* context = gp_context_new();
    std::vector<CameraAddress> found;
    CameraAbilitiesList* drivers = drivers_locked(context);
    // Held until the function returns, so the port libraries stay loaded through both the port
    // listing and the detection.
    const HeldLibraries held(port_driver_folder());
    PortsPtr& ports = last_ports_locked();
    // Loaded anew on each detection, so that ports which appeared since the last one are seen.
    // Opening a found camera then reuses this list.
    ports = load_ports();
    ListPtr list = new_list();
    if (drivers != nullptr && ports && list && gp_abilities_list_detect(drivers, ports.get(), list.get(), context) >= GP_OK) {
        for (int i = 0; i < gp_list_count(list.get()); ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            gp_list_get_name(list.get(), i, &model);
            gp_list_get_value(list.get(), i, &port);
            if (model != nullptr && port != nullptr) found.push_back({model, port});
        }
    }
    gp_context_unref(context);
    return found;
}

std::expected<std::unique_ptr<Session>, std::string> Session::open(const CameraAddress& address) {
    std::lock_guard lock(library_mutex());
    GPContext* context = gp_context_new();
    Camera* camera = nullptr;
    // Every failure leaves through here. The camera is still null until gp_camera_new has run, so
    // the early failures release the context alone.
    const auto fail = [&](std::string text) {
        if (camera != nullptr) gp_camera_unref(camera);
        gp_context_unref(context);
        return std::unexpected(std::move(text));
    };
    CameraAbilitiesList* drivers = drivers_locked(context);
    if (drivers == nullptr) return fail("Could not open the camera (no camera drivers are installed).");
    const int model = gp_abilities_list_lookup_model(drivers, address.model.c_str());
    CameraAbilities abilities{};
    if (model < GP_OK || gp_abilities_list_get_abilities(drivers, model, &abilities) < GP_OK) {
        // A lookup that failed carries its own code. When the lookup succeeded but the abilities
        // could not be read, model is a valid index and not an error, so a fixed code is reported.
        return fail(failure("open the camera", model < GP_OK ? model : GP_ERROR_MODEL_NOT_FOUND));
    }
    int port = GP_ERROR;
    GPPortInfoList* ports = ports_for_locked(address.port, port);
    GPPortInfo port_info{};
    if (port < GP_OK || gp_port_info_list_get_info(ports, port, &port_info) < GP_OK) {
        return fail(failure("open the camera", port < GP_OK ? port : GP_ERROR_UNKNOWN_PORT));
    }
    // Each step runs only if the one before succeeded, and result keeps the first failure. The
    // model and port must be set before gp_camera_init, which would otherwise look for a camera by
    // itself.
    int result = gp_camera_new(&camera);
    if (result >= GP_OK) result = gp_camera_set_abilities(camera, abilities);
    if (result >= GP_OK) result = gp_camera_set_port_info(camera, port_info);
    if (result >= GP_OK) result = gp_camera_init(camera, context);
    if (result < GP_OK) return fail(failure("open the camera", result));
    // The constructor is private, so make_unique can't reach it. From here the session owns the
    // camera and the context.
    return std::unique_ptr<Session>(new Session(camera, context));
}

Session::~Session() {
    // Exit needs both the camera and the context, so the references are dropped after it, the
    // context last.
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
    gp_context_unref(context_);
}

// Appends a folder's files, then each subfolder followed by its contents. The first failure ends
// the whole walk and leaves out partly filled; list_card then drops what was gathered.
std::expected<void, std::string> Session::list_folder(const std::string& folder, std::vector<CardEntry>& out,
                                                      int depth,
                                                      const std::function<bool(const CardEntry&)>& wants_details) {
    ListPtr files = new_list();
    ListPtr folders = new_list();
    if (!files || !folders) return std::unexpected(failure("list the card", GP_ERROR_NO_MEMORY));
    int result = gp_camera_folder_list_files(camera_, folder.c_str(), files.get(), context_);
    if (result < GP_OK) return std::unexpected(failure("list the card", result));
    for (int i = 0; i < gp_list_count(files.get()); ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(files.get(), i, &name) < GP_OK || name == nullptr) continue;
        CardEntry entry;
        entry.folder = folder;
        entry.name = name;
        // The callback sees an entry with folder and name alone, which is enough for path(). If it
        // declines, size stays 0 and modified stays empty.
        if (wants_details(entry)) {
            auto detailed = file_entry(folder, name);
            if (!detailed) return std::unexpected(detailed.error());
            entry = std::move(*detailed);
        }
        out.push_back(std::move(entry));
    }
    result = gp_camera_folder_list_folders(camera_, folder.c_str(), folders.get(), context_);
    if (result < GP_OK) return std::unexpected(failure("list the card", result));
    // Reaching the limit is not a failure. The root has depth 0, so files of a folder at depth 32
    // are still listed, but its subfolders are neither recorded nor entered.
    if (depth >= max_folder_depth) return {};
    for (int i = 0; i < gp_list_count(folders.get()); ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(folders.get(), i, &name) < GP_OK || name == nullptr) continue;
        CardEntry entry;
        entry.kind = ItemKind::Folder;
        entry.folder = folder;
        entry.name = name;
        // Added before the recursion, so a folder comes ahead of what it holds.
        out.push_back(std::move(entry));
        if (auto listed = list_folder(child_path(folder, name), out, depth + 1, wants_details); !listed) return listed;
    }
    return {};
}

std::expected<std::vector<CardEntry>, std::string> Session::list_card(
    const std::function<bool(const CardEntry&)>& wants_details) {
    // libgphoto2 keeps what it listed once; a fresh look at the card must drop that.
    gp_filesystem_reset(camera_->fs);
    std::vector<CardEntry> entries;
    if (auto listed = list_folder("/", entries, 0, wants_details); !listed) return std::unexpected(listed.error());
    return entries;
}

std::expected<CardEntry, std::string> Session::file_entry(const std::string& folder, const std::string& name) {
    CameraFileInfo info{};
    const int result = gp_camera_file_get_info(camera_, folder.c_str(), name.c_str(), &info, context_);
    if (result < GP_OK) return std::unexpected(failure(fmt::format("read {} on the camera", name), result));
    CardEntry entry;
    entry.folder = folder;
    entry.name = name;
    // The fields mask tells which values the driver filled in. An unreported size stays 0, the
    // same as for an empty file, while an unreported date stays empty.
    if ((info.file.fields & GP_FILE_INFO_SIZE) != 0) entry.size = static_cast<std::int64_t>(info.file.size);
    if ((info.file.fields & GP_FILE_INFO_MTIME) != 0) entry.modified = info.file.mtime;
    return entry;
}

std::expected<void, std::string> Session::download(const std::string& folder, const std::string& name, int fd) {
    // The camera file closes the descriptor it is given when it goes, so it gets a copy of
    // ours: the caller's stays open until the caller closes it.
    const int copy = ::dup(fd);
    if (copy < 0) return std::unexpected(fmt::format("Could not save {} ({}).", name, platform::errno_text(errno)));
    ::CameraFile* file = nullptr;
    int result = gp_file_new_from_fd(&file, copy);
    // No camera file took over the copy, so it is closed here. Otherwise the unref below closes
    // it, whether or not the transfer worked.
    if (result < GP_OK) ::close(copy);
    if (result >= GP_OK) result = gp_camera_file_get(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file, context_);
    if (file != nullptr) gp_file_unref(file);
    // A transfer that broke off may have written part of the data, so the caller must discard the
    // file on failure.
    if (result < GP_OK) return std::unexpected(failure(fmt::format("download {} from the camera", name), result));
    return {};
}

std::expected<void, std::string> Session::remove(const std::string& folder, const std::string& name) {
    const int result = gp_camera_file_delete(camera_, folder.c_str(), name.c_str(), context_);
    if (result < GP_OK) return std::unexpected(failure(fmt::format("delete {} from the camera", name), result));
    return {};
}

std::expected<CameraEvent, std::string> Session::wait_for_event(std::chrono::milliseconds timeout) {
    CameraEventType type = GP_EVENT_TIMEOUT;
    void* data = nullptr;
    const int result = gp_camera_wait_for_event(camera_, static_cast<int>(timeout.count()), &type, &data, context_);
    // Answered as an event and not as a failure, because the worker reacts by switching to regular
    // listings, whereas a failure makes it pause and try again.
    if (result == GP_ERROR_NOT_SUPPORTED) return CameraEvent{CameraEventKind::NotSupported, {}, {}};
    if (result < GP_OK) return std::unexpected(failure("wait for the camera", result));
    CameraEvent event;
    if (type == GP_EVENT_FILE_ADDED && data != nullptr) {
        // The path lies inside data, so folder and name are copied into the event before data is
        // freed.
        const auto* path = static_cast<const CameraFilePath*>(data);
        event = {.kind = CameraEventKind::FileAdded, .folder = path->folder, .name = path->name};
    } else if (type != GP_EVENT_TIMEOUT) {
        // A timeout keeps the event's default kind. Anything else, including a file event without
        // data, becomes Other.
        event.kind = CameraEventKind::Other;
    }
    // The event's data belongs to the caller, whatever its type.
    std::free(data);
    return event;
}

}  // namespace fl::imagecapture::gphoto2
