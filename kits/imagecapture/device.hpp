#pragma once
// The camera framework as far as camlink uses it: a browser that reports devices as they come
// and go, devices with sessions, and (camera.hpp) camera items and their downloads.
//
// Every callback reaches its delegate on the run loop's thread; backends that work elsewhere
// post their results there first. Delegates are not owned and must outlive what they watch.
#include "imagecapture/run_loop.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fl::imagecapture {

// A failure the framework reports, with its description for the user.
struct Error {
    std::string description;
};

// Bits of a browsed-device mask: what kind of device, and where it is.
inline constexpr std::uint32_t device_type_camera = 0x1;
inline constexpr std::uint32_t device_type_scanner = 0x2;
inline constexpr std::uint32_t device_location_local = 0x100;
inline constexpr std::uint32_t device_location_shared = 0x200;

enum class DeviceKind { Camera, Scanner };
enum class DeviceLocation { Local, Shared };

// Stays unique for the life of the process, so two devices of one name are two identities.
using DeviceId = std::uint64_t;

class Device;
class CameraDevice;

class DeviceDelegate {
public:
    virtual ~DeviceDelegate() = default;
    // error is empty when the session opened.
    virtual void device_did_open_session(Device& device, const std::optional<Error>& error) = 0;
    virtual void device_did_close_session(Device& device, const std::optional<Error>& error) = 0;
    // The device went away; its browser reports the same through its own delegate.
    virtual void did_remove_device(Device& device) = 0;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceId id() const { return id_; }
    // The name the device gives itself; may be absent.
    const std::optional<std::string>& name() const { return name_; }
    DeviceKind kind() const { return kind_; }
    DeviceLocation location() const { return location_; }
    // This device as a camera, or nothing when it is not one.
    virtual CameraDevice* as_camera() { return nullptr; }

    void set_delegate(DeviceDelegate* delegate) { delegate_ = delegate; }
    DeviceDelegate* delegate() const { return delegate_; }

    // Asks for a session; the answer comes through device_did_open_session. Returns at once.
    void request_open_session();
    bool has_open_session() const { return session_open_; }

    // Backend side, on the run loop: record what happened and tell the delegate.
    void report_session_opened(const std::optional<Error>& error);
    void report_session_closed(const std::optional<Error>& error);
    void report_removed();

protected:
    Device(RunLoop& loop, DeviceKind kind, DeviceLocation location, std::optional<std::string> name);
    RunLoop& loop() const { return loop_; }
    virtual void open_session_impl() = 0;

private:
    RunLoop& loop_;
    DeviceId id_;
    DeviceKind kind_;
    DeviceLocation location_;
    std::optional<std::string> name_;
    DeviceDelegate* delegate_ = nullptr;
    bool session_requested_ = false;
    bool session_open_ = false;
};

enum class MoreComing { No, Yes };

class DeviceBrowser;

class DeviceBrowserDelegate {
public:
    virtual ~DeviceBrowserDelegate() = default;
    virtual void device_browser_did_add_device(DeviceBrowser& browser, const std::shared_ptr<Device>& device,
                                               MoreComing more_coming) = 0;
    virtual void device_browser_did_remove_device(DeviceBrowser& browser, const std::shared_ptr<Device>& device,
                                                  MoreComing more_going) = 0;
};

// Reports every matching device already connected when it starts and each one that connects
// or disconnects later. Only devices whose kind and location bits are both in the mask count.
class DeviceBrowser {
public:
    virtual ~DeviceBrowser() = default;
    DeviceBrowser(const DeviceBrowser&) = delete;
    DeviceBrowser& operator=(const DeviceBrowser&) = delete;

    void set_delegate(DeviceBrowserDelegate* delegate) { delegate_ = delegate; }
    void set_browsed_device_type_mask(std::uint32_t mask) { mask_ = mask; }
    std::uint32_t browsed_device_type_mask() const { return mask_; }
    void start();
    bool is_browsing() const { return browsing_; }
    // The devices reported and not yet removed, in the order they came.
    const std::vector<std::shared_ptr<Device>>& devices() const { return devices_; }

    // Backend side, on the run loop. A device outside the mask is not reported; removing a
    // device that was never reported does nothing.
    void report_added(const std::shared_ptr<Device>& device, MoreComing more_coming);
    void report_removed(const std::shared_ptr<Device>& device, MoreComing more_going);

protected:
    DeviceBrowser() = default;
    virtual void start_impl() = 0;

private:
    bool matches(const Device& device) const;

    DeviceBrowserDelegate* delegate_ = nullptr;
    std::uint32_t mask_ = device_type_camera | device_location_local;
    bool browsing_ = false;
    std::vector<std::shared_ptr<Device>> devices_;
};

}  // namespace fl::imagecapture
