#pragma once
// What the setup step, the command handlers and the window and tray handlers share: the shell
// (known once setup runs), the clock, the system programs, the async runtime, the host settings
// and the process-wide records of the popover, the sound player and the sign-in pop-up.
#include "app/async_runtime.hpp"
#include "app/popover.hpp"
#include "app/system_programs.hpp"
#include "platform/activity_keeper.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "shell/shell.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fl::app {

// Host names the pop-up and the link checks compare against; build settings, never literals.
struct AppHosts {
    std::string service_domain;
    std::string signin_client_host;
    std::string signin_origin;
    std::vector<std::string> provider_domains;
};

// The build settings' hosts.
AppHosts hosts_from_settings();

// True when host is the domain itself or ends with "." followed by it.
bool is_domain_or_subdomain(std::string_view host, std::string_view domain);

struct PopoverRecord {
    std::mutex mutex;  // over last_tray_icon_rect
    std::optional<IconRect> last_tray_icon_rect;
    PopoverTimes times;  // main thread only
};

struct SoundChild {
    std::mutex mutex;
    std::optional<pid_t> pid;  // a player whose end has not been seen yet
};

struct OAuthFlags {
    std::atomic<bool> popup_resetting{false};
    std::atomic<bool> login_flow_started{false};
    std::atomic<bool> payload_forwarded{false};
    // The origin of the last page committed in the pop-up that is not an "about:" page: a
    // completion counts only when the sign-in service's own page produced it.
    std::mutex origin_mutex;
    std::string last_page_origin;
};

// The shell as an event sink for the subsystems. Clock threads emit from their own threads and
// may outlive the loop, so the sink is detached before the shell goes; later events are dropped.
class ShellEvents final : public platform::EventSink {
public:
    explicit ShellEvents(shell::Shell& shell) : shell_(&shell) {}
    void emit_all(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        if (shell_) shell_->emit(std::string{event}, payload);
    }
    void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        if (shell_) shell_->emit_to(std::string{window_label}, std::string{event}, payload);
    }
    // Runs fn with the shell on the main thread, unless the sink has been detached (false).
    bool post(std::function<void(shell::Shell&)> fn) {
        std::lock_guard lock(mutex_);
        if (!shell_) return false;
        shell_->post([shell = shell_, fn = std::move(fn)] { fn(*shell); });
        return true;
    }
    void detach() {
        std::lock_guard lock(mutex_);
        shell_ = nullptr;
    }

private:
    std::mutex mutex_;
    shell::Shell* shell_;
};

struct FinderDrive;

struct AppContext {
    AppContext(platform::Clock& clock_in, SystemPrograms& programs_in, AsyncRuntime& runtime_in, AppHosts hosts_in)
        : clock(clock_in), programs(programs_in), runtime(runtime_in), hosts(std::move(hosts_in)) {}

    platform::Clock& clock;
    SystemPrograms& programs;
    AsyncRuntime& runtime;
    AppHosts hosts;
    std::filesystem::path executable;  // captured at start: after an update the old path is gone
    std::unique_ptr<platform::ActivityKeeper> activity_keeper;  // for StayAwake
    std::shared_ptr<void> stay_awake_owner;

    shell::Shell* shell = nullptr;  // set by setup_app
    std::shared_ptr<ShellEvents> events;  // shared with the clock threads' ticks
    std::shared_ptr<FinderDrive> finder_drive;  // the Finder drive's slot; made by setup

    PopoverRecord popover;
    SoundChild sound;
    OAuthFlags oauth;
    // Starts a sign-in payload reader; a detached thread of its own unless a test says otherwise.
    std::function<void(std::function<void()>)> start_reader = [](std::function<void()> fn) {
        std::thread(std::move(fn)).detach();
    };

    std::uint64_t now_millis() const { return static_cast<std::uint64_t>(clock.unix_millis()); }
};

}  // namespace fl::app
