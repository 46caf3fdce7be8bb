#pragma once
// The desktop's own programs as start-up and the shell commands use them: the critical alert
// before exit, the App Nap opt-out, the notification sound player and the link opener. The
// macOS implementation runs the system programs (osascript, defaults, afplay, open) with fixed
// argument vectors; the Linux one does what a user of a Linux desktop expects instead. The
// build picks one for make_system_programs; portable code never asks which platform it runs on.
#include "platform/applescript_text.hpp"
#include "platform/process_runner.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::app {

class SystemPrograms {
public:
    virtual ~SystemPrograms() = default;
    // Shows "Ferry Lane Desktop" with the text as a critical alert and returns once the user
    // has dismissed it (or at once when it cannot be shown).
    virtual void show_critical_alert(const std::string& text) = 0;
    // Turns the system's app napping off for this application; waits, ignores the outcome.
    virtual void disable_app_nap(std::string_view bundle_identifier) = 0;
    // The player command for the notification sound, or none when the sound file cannot be
    // inspected.
    virtual std::optional<std::vector<std::string>> sound_player() = 0;
    // Hands a checked https URL to the default browser without waiting; the system's text when
    // the opener cannot start.
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    // The trimmed output of "/usr/bin/sw_vers -productVersion", or none when it cannot be
    // started, fails or prints something that is not UTF-8 (a system without it included).
    virtual std::optional<std::string> product_version();
};

// The platform's implementation.
std::unique_ptr<SystemPrograms> make_system_programs();

// The macOS implementation over a process runner (tests run it against stand-ins on PATH, and
// name their own product-version program).
std::unique_ptr<SystemPrograms> make_macos_programs(platform::ProcessRunner& runner,
                                                    std::filesystem::path sw_vers = "/usr/bin/sw_vers");

// The product version as `sw_vers` (the program at that path) prints it; see product_version.
std::optional<std::string> read_product_version(platform::ProcessRunner& runner, const std::filesystem::path& sw_vers);

// A request for the system script runner "osascript" without arguments yet; callers add "-e"
// and the script.
platform::ProcessRequest osascript_command();

using platform::applescript_escaped;

// `display alert "Ferry Lane Desktop" message "{escaped}" as critical`
std::string critical_alert_script(std::string_view text);

}  // namespace fl::app
