#pragma once
// What the camera FTP server is started with, and the counters it keeps for the tether status.
// The caller (the tether session) fills the record; the server copies it into every control
// session and never changes it.
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fl::tether {

enum class FtpMode {
    SameNetwork,     // passive mode announces only the address the camera reached
    DirectEthernet,  // the direct link's host address is the fallback for passive mode
};

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// Every wait of the server. The defaults are the production values; tests use short ones.
struct FtpLimits {
    unsigned max_sessions = 8;                              // control sessions at once
    std::chrono::milliseconds accept_error_pause{120};      // after a failed accept
    std::chrono::milliseconds command_idle{300'000};        // waiting for one command line
    std::chrono::milliseconds login_deadline{60'000};       // from the greeting to an accepted PASS
    std::chrono::milliseconds passive_accept{90'000};       // a passive port waits this long
    std::chrono::milliseconds data_idle{120'000};           // a data connection without a byte
    std::chrono::milliseconds login_failure_delay{1'000};   // before answering a refused PASS
    unsigned max_login_failures = 3;                        // refused PASSes before the session closes
};

struct FtpServerConfig {
    std::filesystem::path folder;  // the tether folder, absolute; the root the camera sees
    std::string user_name;         // already trimmed by the caller
    std::string password;          // compared exactly as given
    FtpMode mode = FtpMode::SameNetwork;
    std::optional<Ipv4Bytes> host_address;  // the Mac's direct-link address (direct Ethernet only)
    FtpLimits limits;
};

// The figures the tether status reports, shared by the server and whoever started it. Counters
// are atomics so that sessions on any thread change them without a lock.
struct FtpServerCounters {
    std::atomic<std::uint32_t> live_sessions{0};
    std::atomic<std::uint32_t> logged_in_sessions{0};
    std::atomic<std::uint32_t> received_count{0};

    void set_last_file_name(std::string name) {
        std::lock_guard lock(mutex_);
        last_file_name_ = std::move(name);
    }
    std::optional<std::string> last_file_name() const {
        std::lock_guard lock(mutex_);
        return last_file_name_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> last_file_name_;
};

// What every session reaches besides its own settings. Both referenced objects must outlive the
// server and every session it started (sessions go on after a stop until the camera leaves).
struct FtpServerContext {
    FtpServerConfig config;
    std::shared_ptr<FtpServerCounters> counters;
    platform::EventSink* events = nullptr;         // receives tether-camera and tether-file-received
    platform::Clock* clock = &platform::system_clock();
};

}  // namespace fl::tether
