#pragma once
// One open libgphoto2 camera, used from one thread at a time (its camera worker). Each call
// answers the camera's result or a failure text of the form "Could not … (cause)".
#include "imagecapture/camera.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _Camera Camera;
typedef struct _GPContext GPContext;

namespace fl::imagecapture::gphoto2 {

// A camera libgphoto2 can open: its model name and its port ("usb:001,004", "disk:/path").
struct CameraAddress {
    std::string model;
    std::string port;
    friend bool operator==(const CameraAddress&, const CameraAddress&) = default;
    friend auto operator<=>(const CameraAddress&, const CameraAddress&) = default;
};

// The cameras on the machine's ports right now; nothing when detection itself fails.
std::vector<CameraAddress> detect_cameras();

// One entry of the card.
struct CardEntry {
    ItemKind kind = ItemKind::File;
    std::string folder;  // "/DCIM/100CANON"
    std::string name;    // "IMG_0001.JPG"
    std::int64_t size = 0;
    std::optional<std::time_t> modified;
    std::vector<std::string> sidecars;  // names in the same folder

    std::string path() const { return folder == "/" ? "/" + name : folder + "/" + name; }
};

// The listing with each sidecar (an .XMP, .WAV or .THM beside a file of the same base name
// in the same folder) taken out and named in its file's entry instead.
std::vector<CardEntry> attach_sidecars(std::vector<CardEntry> entries);

enum class CameraEventKind { Timeout, FileAdded, NotSupported, Other };

struct CameraEvent {
    CameraEventKind kind = CameraEventKind::Timeout;
    std::string folder;
    std::string name;
};

class Session {
public:
    static std::expected<std::unique_ptr<Session>, std::string> open(const CameraAddress& address);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every folder and file of the card, read afresh from the camera, folders before what
    // they hold. A file has its size and date only where wants_details says so: asking the
    // camera for them file by file is what makes a listing slow.
    std::expected<std::vector<CardEntry>, std::string> list_card(
        const std::function<bool(const CardEntry&)>& wants_details);
    // What the camera says about one file.
    std::expected<CardEntry, std::string> file_entry(const std::string& folder, const std::string& name);
    // Writes the file's data to fd, which the caller owns.
    std::expected<void, std::string> download(const std::string& folder, const std::string& name, int fd);
    std::expected<void, std::string> remove(const std::string& folder, const std::string& name);
    // Waits up to timeout for the camera to report something; NotSupported when its driver
    // reports nothing at all.
    std::expected<CameraEvent, std::string> wait_for_event(std::chrono::milliseconds timeout);

private:
    Session(Camera* camera, GPContext* context) : camera_(camera), context_(context) {}
    std::expected<void, std::string> list_folder(const std::string& folder, std::vector<CardEntry>& out, int depth,
                                                 const std::function<bool(const CardEntry&)>& wants_details);

    Camera* camera_;
    GPContext* context_;
};

}  // namespace fl::imagecapture::gphoto2
