#pragma once
// What the camera FTP server is started with. The caller (the tether session) fills the record;
// the server copies it into every control session and never changes it.
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "tether/tether_state.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fl::tether {

enum class FtpMode {
    SameNetwork,     // passive mode announces only the address the camera reached
    DirectEthernet,  // the direct link's host address is the fallback for passive mode
};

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

// What every session reaches besides its own settings. The sink and the clock must outlive the
// server and every session it started (sessions go on after a stop until the camera leaves).
struct FtpServerContext {
    FtpServerConfig config;
    // The counters and last file name the tether status reports. Held through shared_from_this(),
    // not the shell's handle: sessions may outlive the application's release of the record.
    std::shared_ptr<TetherState> state;
    platform::EventSink* events = nullptr;         // receives tether-camera and tether-file-received
    platform::Clock* clock = &platform::system_clock();
};

}  // namespace fl::tether
