// The system programs of macOS. Compiled on every platform so that the argument vectors are
// tested against recording stand-ins; only a macOS build selects it as the platform's.
#include "app/detached_process.hpp"
#include "app/system_programs.hpp"

#include <filesystem>

namespace fl::app {

namespace {

constexpr std::string_view kSoundFile = "/System/Library/Sounds/Glass.aiff";

class MacSystemPrograms final : public SystemPrograms {
public:
    explicit MacSystemPrograms(platform::ProcessRunner& runner) : runner_(runner) {}

    void show_critical_alert(const std::string& text) override {
        auto request = osascript_command();
        request.argv.push_back("-e");
        request.argv.push_back(critical_alert_script(text));
        (void)runner_.run(request);  // started or not, the caller exits next
    }

    void disable_app_nap(std::string_view bundle_identifier) override {
        platform::ProcessRequest request;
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

private:
    platform::ProcessRunner& runner_;
};

}  // namespace

std::unique_ptr<SystemPrograms> make_macos_programs(platform::ProcessRunner& runner) {
    return std::make_unique<MacSystemPrograms>(runner);
}

platform::ProcessRequest osascript_command() {
    platform::ProcessRequest request;
    request.argv = {"osascript"};
    return request;
}

std::string applescript_escaped(std::string_view text) {
    std::string doubled;
    for (const char c : text) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    std::string escaped;
    for (const char c : doubled) {
        if (c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string critical_alert_script(std::string_view text) {
    return "display alert \"Ferry Lane Desktop\" message \"" + applescript_escaped(text) + "\" as critical";
}

}  // namespace fl::app
