#pragma once
// The tether controller: the one camera-tether session of the application, started in
// "same_network", "direct_ethernet" or "usb" mode, stopped, and reported as a TetherStatus.
// Starts and stops run one at a time, each as a whole, on the state's own threads; their answer
// comes through a callback from one of those threads.
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/process_runner.hpp"
#include "tether/ftp_config.hpp"
#include "tether/tether_state.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fl::tether {

// What a start and its session reach. The state is held through shared_from_this(); the runner
// and the clock must outlive every session.
struct TetherServices {
    std::shared_ptr<TetherState> state;
    std::shared_ptr<platform::EventSink> events;
    platform::ProcessRunner* runner = &platform::system_process_runner();
    platform::Clock* clock = &platform::system_clock();
    std::filesystem::path executable;  // our program; the USB tool lies beside it
    FtpLimits ftp_limits;
};

struct TetherStartRequest {
    std::string folder;
    std::uint16_t port = 0;
    std::string username;
    std::string password;
    std::string mode;
    std::optional<std::string> ethernet_service;
    bool delete_from_card = false;
};

using TetherAnswer = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;

// "usb" and "direct_ethernet" exactly; anything else is "same_network".
TetherMode normalise_tether_mode(std::string_view mode);
std::string_view tether_mode_name(TetherMode mode);

// True when two folders name the same path component by component ("/a//b/" equals "/a/b").
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The status record, keys in order; the password is never part of it.
nlohmann::ordered_json tether_status_snapshot(TetherState& state, platform::ProcessRunner& runner);

void start_tether_ftp(const TetherServices& services, TetherStartRequest request, TetherAnswer answer);
// Never fails.
void stop_tether_ftp(const TetherServices& services, TetherAnswer answer);

}  // namespace fl::tether
