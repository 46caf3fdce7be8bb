#pragma once
// The process-wide camera-tether record and the record of its running session. One empty
// TetherState is registered with the shell at start-up; the tether commands, the camera FTP
// server and the USB tool's reader all read and write it for the life of the application.
//
// Locks: every field has a mutex of its own (or is an atomic, sequentially consistent). No lock
// is held across a network operation. Where two are held together, last file name comes before
// camera name, and camera name before detail or camera state.
#include "platform/guarded.hpp"
#include "platform/stop_signal.hpp"
#include "tether/child_process.hpp"
#include "tether/tether_runtime.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fl::tether {

using platform::Guarded;
using Ipv4Bytes = std::array<std::uint8_t, 4>;

// The web interface names them "same_network", "direct_ethernet" and "usb".
enum class TetherMode { SameNetwork, DirectEthernet, Usb };

struct TetherSession {
    std::filesystem::path folder;  // exactly as the caller sent it
    std::string user_name;         // trimmed
    std::string password;          // exactly as sent; never logged, never part of a status
    TetherMode mode = TetherMode::SameNetwork;
    std::uint16_t port = 0;
    std::optional<Ipv4Bytes> host_address;    // our end of the direct Ethernet link
    std::optional<Ipv4Bytes> camera_address;  // the address proposed to the camera there
    bool delete_from_card = false;
    std::optional<ChildProcess> usb_tool;  // "usb" mode only
    platform::StopSender stop;             // the FTP listener holds its receiver
};

struct TetherState : std::enable_shared_from_this<TetherState> {
    Guarded<std::optional<TetherSession>> session;
    Guarded<std::optional<std::string>> last_file_name;
    Guarded<std::optional<std::string>> camera_name;
    Guarded<std::optional<std::string>> detail;
    Guarded<std::string> camera_state;  // empty when unset
    std::atomic<std::uint64_t> session_start{0};  // Unix seconds the USB session began; 0: none
    std::atomic<std::uint32_t> received_count{0};
    std::atomic<std::uint32_t> live_control_sessions{0};
    std::atomic<std::uint32_t> logged_in_camera_sessions{0};
    std::atomic<std::uint32_t> generation{0};  // bumped by every USB start and every stop
    TetherRuntime runtime;  // the controller's threads; started by the first start or stop
};

// The release at the end of the application. Holding the session lock, takes the running
// session out (when there is one), sends its stop signal and, when it holds a USB tool process,
// kills it with SIGKILL unless already reaped (a failure is ignored), waits for it and closes the
// pipe ends still held. It resets no status, does not sleep and leaves the network settings as
// they are, so that a later direct-Ethernet start finds them set.
void drop_tether_state(TetherState& state);

// An empty record, as the handle to register with the shell: when the shell releases that handle
// (and every copy taken from it), drop_tether_state runs. The record itself lives on for
// whoever keeps it through shared_from_this(): tasks that may outlive the shell's release (the
// FTP control sessions, the USB tool's reader) hold it that way, never the shell's handle, which
// would put the release off until they end.
std::shared_ptr<TetherState> make_managed_tether_state();

}  // namespace fl::tether
