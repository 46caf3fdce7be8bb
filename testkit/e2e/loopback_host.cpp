// Test-only host: the application as the desktop program builds it (setup step, plug-ins,
// command dispatcher), served to a browser through the loopback transport instead of the
// toolkit's windows. Prints "listening {port}" and serves until its standard input closes.
// Its single-instance lock and support folders live under HOME, which each test points at a
// folder of its own.
//
//   loopback_host STORE_FOLDER
//
// The page's message boxes go to the test instead of a person: each one is printed as a line
// "dialog {title, text, kind, buttons}" and waits for the line "answer LABEL" on standard input
// ("answer" alone dismisses it). File pickers likewise: each is printed as a line
// "picker {title, filters, multiple, directory, save, defaultPath}" and waits for "pick PATH"
// (several paths separated by tabs; "pick" alone cancels it).
//
// Files dragged onto the main window from outside: the line "drag TYPE X Y PATHS" (TYPE enter,
// over, leave or drop; X and Y in device pixels; paths separated by tabs) sends the page the
// event the real window sends for that step.
//
// The updater is pointed by the environment, so that a test can publish a release of its own:
//   LOOPBACK_UPDATE_ENDPOINT    the update endpoint (default: the build's)
//   LOOPBACK_UPDATE_PUBKEY      base64 of the minisign public key text (default: the build's)
//   LOOPBACK_UPDATE_EXECUTABLE  the file an install replaces and a relaunch starts
//                               (default: STORE_FOLDER/Ferry Lane); never this host itself
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "loopback_transport.hpp"
#include "platform/activity_keeper.hpp"
#include "shell/plugins/registry.hpp"
#include "shell/window_file_drag.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fl::shell::plugins::MessageKind;
using fl::shell::plugins::MessageRequest;
using fl::shell::plugins::PickerRequest;

std::mutex output_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string_view kind_name(MessageKind kind) {
    switch (kind) {
    case MessageKind::Info: return "info";
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
    }
    return "info";
}

// Message boxes wait, in the order they were asked, for the test's answers.
class TestDialogs final : public fl::shell::plugins::DialogBackend {
public:
    void message(const MessageRequest& request, std::function<void(std::optional<std::string>)> done) override {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(done));
        }
        const nlohmann::ordered_json shown{
            {"title", request.title}, {"text", request.text}, {"kind", kind_name(request.kind)}, {"buttons", request.buttons}};
        print_line("dialog " + shown.dump());
    }

    void pick(const PickerRequest& request, std::function<void(std::vector<std::string>)> done) override {
        {
            std::lock_guard lock(mutex_);
            picking_.push_back(std::move(done));
        }
        nlohmann::ordered_json filters = nlohmann::ordered_json::array();
        for (const auto& filter : request.filters) filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
        const nlohmann::ordered_json shown{{"title", request.title},
                                           {"filters", filters},
                                           {"multiple", request.multiple},
                                           {"directory", request.directory},
                                           {"save", request.kind == fl::shell::plugins::PickerKind::Save},
                                           {"defaultPath", request.default_path}};
        print_line("picker " + shown.dump());
    }

    // Answers the oldest open picker with the paths (none cancels it); false when none is open.
    bool pick_answer(std::vector<std::string> paths) {
        std::function<void(std::vector<std::string>)> done;
        {
            std::lock_guard lock(mutex_);
            if (picking_.empty()) return false;
            done = std::move(picking_.front());
            picking_.pop_front();
        }
        done(std::move(paths));
        return true;
    }

    // Answers the oldest open message box; false when none is open.
    bool answer(std::optional<std::string> label) {
        std::function<void(std::optional<std::string>)> done;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) return false;
            done = std::move(waiting_.front());
            waiting_.pop_front();
        }
        done(std::move(label));
        return true;
    }

    // Boxes still open when the host ends are dismissed, so no page call is left unanswered.
    void dismiss_all() {
        while (answer(std::nullopt)) {
        }
        while (pick_answer({})) {
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void(std::optional<std::string>)>> waiting_;
    std::deque<std::function<void(std::vector<std::string>)>> picking_;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fl::shell::plugins::UpdaterOptions updater_options(const std::filesystem::path& folder) {
    fl::shell::plugins::UpdaterOptions options;
    options.endpoint = environment("LOOPBACK_UPDATE_ENDPOINT");
    options.public_key = environment("LOOPBACK_UPDATE_PUBKEY");
    const auto executable = environment("LOOPBACK_UPDATE_EXECUTABLE");
    options.executable = executable.empty() ? folder / "Ferry Lane" : std::filesystem::path(executable);
    return options;
}

std::vector<std::string> tab_separated(std::string_view rest) {
    std::vector<std::string> paths;
    while (!rest.empty()) {
        const auto tab = rest.find('\t');
        paths.emplace_back(rest.substr(0, tab));
        rest = tab == std::string_view::npos ? std::string_view{} : rest.substr(tab + 1);
    }
    return paths;
}

// The next blank-separated word of `rest`, taken off its front.
std::string_view next_word(std::string_view& rest) {
    const auto end = rest.find(' ');
    const auto word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

// "drag TYPE X Y PATHS": false when the line does not read as one.
bool send_window_file_drag(fl::shell::Shell& shell, std::string_view rest) {
    const auto step = fl::shell::file_drag_step_from_name(next_word(rest));
    int point[2] = {0, 0};
    for (int& coordinate : point) {
        const auto word = next_word(rest);
        if (std::from_chars(word.data(), word.data() + word.size(), coordinate).ec != std::errc{}) return false;
    }
    if (!step) return false;
    shell.emit_to("main", std::string(fl::shell::window_file_drag_event),
                  fl::shell::window_file_drag_payload(*step, tab_separated(rest), point[0], point[1]));
    return true;
}

// Reads the test's lines until standard input closes.
void serve_test_input(TestDialogs& dialogs, fl::shell::Shell& shell) {
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "pick" || line.starts_with("pick ")) {
            // Several paths for a picker of several files are separated by tabs.
            auto paths = tab_separated(line.size() > 5 ? std::string_view{line}.substr(5) : std::string_view{});
            if (!dialogs.pick_answer(std::move(paths))) fmt::print(stderr, "[loopback] no picker is open to answer\n");
            continue;
        }
        if (line.starts_with("drag ")) {
            if (!send_window_file_drag(shell, std::string_view{line}.substr(5))) fmt::print(stderr, "[loopback] unreadable drag line: {}\n", line);
            continue;
        }
        if (line != "answer" && !line.starts_with("answer ")) {
            fmt::print(stderr, "[loopback] unknown input line: {}\n", line);
            continue;
        }
        std::optional<std::string> label;
        if (line.size() > 7) label = line.substr(7);
        if (!dialogs.answer(std::move(label))) fmt::print(stderr, "[loopback] no dialog is open to answer\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: loopback_host STORE_FOLDER\n", stderr);
        return 2;
    }
    using namespace fl;
    platform::SystemClock clock;
    auto programs = app::make_system_programs();
    app::AsyncRuntime runtime(app::kAppIoThreads, app::kAppBlockingThreads);
    app::AppContext context(clock, *programs, runtime, app::hosts_from_settings());
    context.activity_keeper = platform::make_system_activity_keeper();
    auto updater = updater_options(argv[1]);
    // A relaunch after an update starts the file the update replaced, as the desktop program does.
    context.executable = updater.executable;

    shell::ShellBuilder builder;
    auto dialogs = std::make_shared<TestDialogs>();
    shell::plugins::register_plugins(builder, {dialogs, std::make_shared<shell::plugins::RecordedNotifications>(), argv[1]},
                                     std::move(updater));
    builder.setup([&context](shell::Shell& shell) { return app::setup_app(context, shell); });
    builder.command_handler([&context](shell::Invocation& call) { return app::dispatch_command(context, call); });
    auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config(config::web_assets()));
    testkit::LoopbackShell shell(std::move(builder), config);
    if (auto started = shell.start(); !started) {
        fmt::print(stderr, "[loopback] {}\n", started.error());
        return 1;
    }
    auto port = shell.listen();
    if (!port) {
        fmt::print(stderr, "[loopback] {}\n", port.error());
        return 1;
    }
    print_line(fmt::format("listening {}", *port));
    serve_test_input(*dialogs, shell);
    dialogs->dismiss_all();
    if (context.events) context.events->detach();
    return 0;
}
