// The system programs of macOS. Compiled on every platform so that the argument vectors are
// tested against recording stand-ins; only a macOS build selects it as the platform's.
#include "app/detached_process.hpp"
#include "app/system_programs.hpp"
#include "bridge/bridge_text.hpp"
#include "platform/utf8.hpp"

#include <filesystem>

namespace fl::app {

namespace {

constexpr std::string_view kSoundFile = "/System/Library/Sounds/Glass.aiff";

// Keeps the runner by reference, so the runner must outlive this object; the sw_vers path is its
// own copy.
class MacSystemPrograms final : public SystemPrograms {
public:
    MacSystemPrograms(platform::ProcessRunner& runner, std::filesystem::path sw_vers)
        : runner_(runner), sw_vers_(std::move(sw_vers)) {}

    void show_critical_alert(const std::string& text) override {
        auto request = osascript_command();
        // osascript takes the script text from "-e" and does not finish until the alert is
        // dismissed, which is what makes this call wait.
        request.argv.push_back("-e");
        request.argv.push_back(critical_alert_script(text));
        (void)runner_.run(request);  // started or not, the caller exits next
    }

    void disable_app_nap(std::string_view bundle_identifier) override {
        platform::ProcessRequest request;
        // The setting is stored in the defaults domain named by the identifier, so it takes effect
        // only if that is the application's own bundle identifier.
        request.argv = {"defaults", "write", std::string{bundle_identifier}, "NSAppSleepDisabled", "-bool", "YES"};
        (void)runner_.run(request);
    }

    std::optional<std::vector<std::string>> sound_player() override {
        std::error_code error;
        if (!std::filesystem::exists(kSoundFile, error) || error) return std::nullopt;
        return std::vector<std::string>{"afplay", std::string{kSoundFile}};
    }

    std::expected<void, std::string> open_url(const std::string& url) override {
        return spawn_and_forget({"open", url});
    }

    std::optional<std::string> product_version() override { return read_product_version(runner_, sw_vers_); }

private:
    platform::ProcessRunner& runner_;
    std::filesystem::path sw_vers_;
};

}  // namespace

std::unique_ptr<SystemPrograms> make_macos_programs(platform::ProcessRunner& runner, std::filesystem::path sw_vers) {
    return std::make_unique<MacSystemPrograms>(runner, std::move(sw_vers));
}

// LinuxSystemPrograms inherits this version; MacSystemPrograms overrides it to use the runner and
// path it was given.
std::optional<std::string> SystemPrograms::product_version() {
    return read_product_version(platform::system_process_runner(), "/usr/bin/sw_vers");
}

std::optional<std::string> read_product_version(platform::ProcessRunner& runner, const std::filesystem::path& sw_vers) {
    platform::ProcessRequest request;
    request.argv = {sw_vers.string(), "-productVersion"};
    // Bounds the wait, so a program that hangs cannot hold up the caller for good.
    request.time_limit = std::chrono::seconds{10};
    auto result = runner.run(request);
    // The result is tested before it is dereferenced. Output of a run that failed is discarded,
    // even if it looks like a version.
    if (!result || !result->succeeded() || !platform::is_valid_utf8(result->output)) return std::nullopt;
    // The program ends its output with a line break: "14.5\n" becomes "14.5".
    return std::string{bridge::trim_unicode(result->output)};
}

platform::ProcessRequest osascript_command() {
    platform::ProcessRequest request;
    request.argv = {"osascript"};
    return request;
}

// The text lands between double quotes inside the script, so it has to be escaped: in Disk "A"
// full, the first inner quote would otherwise end the string after Disk and leave the rest to be
// parsed as script.
std::string critical_alert_script(std::string_view text) {
    return "display alert \"Ferry Lane Desktop\" message \"" + applescript_escaped(text) + "\" as critical";
}

}  // namespace fl::app
