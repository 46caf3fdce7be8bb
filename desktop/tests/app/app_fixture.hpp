#pragma once
// The application over the fake shell: the real compiled configuration, the dispatcher, the
// setup step, a fake clock, the macOS system programs run against the recording stand-ins of
// testkit/fakebin, and a HOME of its own. Tests drive pages, tray and windows through the fake.
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "app/companion_lock.hpp"
#include "config/compiled_config.hpp"
#include "shell/fake/fake_shell.hpp"
#include "support/scoped_home.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace fl::app::testing {

// What the stand-ins recorded: one argument vector per run, the program's name first.
inline std::vector<std::vector<std::string>> fakebin_calls(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> current;
    std::string field;
    for (const char c : text.str()) {
        if (c == '\0') {
            current.push_back(field);
            field.clear();
        } else if (c == '\036') {
            calls.push_back(current);
            current.clear();
        } else {
            field += c;
        }
    }
    return calls;
}

class NullKeeper final : public platform::ActivityKeeper {
public:
    std::unique_ptr<platform::HeldActivity> begin_activity(std::string_view) override {
        return std::make_unique<platform::HeldActivity>();
    }
};

struct AppFixture : ::testing::Test {
    fl::testing::ScopedHome home;
    std::filesystem::path fakebin_log = home.path() / "fakebin.log";
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    platform::FakeClock clock;
    std::unique_ptr<SystemPrograms> programs;
    std::unique_ptr<AsyncRuntime> runtime;
    std::unique_ptr<AppContext> app;
    std::unique_ptr<shell::fake::FakeShell> shell;
    std::vector<int> exits;
    std::expected<void, std::string> started;

    void SetUp() override {
        ::setenv("PATH", (std::string{FL_FAKEBIN} + ":" + old_path).c_str(), 1);
        ::setenv("FL_FAKEBIN_LOG", fakebin_log.c_str(), 1);
        programs = make_macos_programs(platform::system_process_runner());
        runtime = std::make_unique<AsyncRuntime>(1, 1);
        AppHosts hosts{"ferrylane.localhost", "signin.localhost", "https://signin.localhost",
                       {"google.localhost", "dropbox.localhost", "box.localhost"}};
        app = std::make_unique<AppContext>(clock, *programs, *runtime, hosts);
        app->activity_keeper = std::make_unique<NullKeeper>();
        app->start_reader = [](std::function<void()> fn) { fn(); };  // reads run in the test's order
    }

    // Builds and starts the shell; setup runs inside.
    void start_app() {
        shell::ShellBuilder builder;
        builder.setup([this](shell::Shell& s) { return setup_app(*app, s, [this](int code) { exits.push_back(code); }); });
        builder.command_handler([this](shell::Invocation& call) { return dispatch_command(*app, call); });
        auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config({}));
        shell = std::make_unique<shell::fake::FakeShell>(std::move(builder), config);
        started = shell->start();
    }

    void TearDown() override {
        if (app->events) app->events->detach();
        shell.reset();
        runtime.reset();  // joins the pools before the context goes
        release_companion_lock();
        ::setenv("PATH", old_path.c_str(), 1);
        ::unsetenv("FL_FAKEBIN_LOG");
    }

    // A call from a window's page that may be answered later, from another thread.
    std::expected<nlohmann::json, std::string> call(const std::string& label, const std::string& command,
                                                    nlohmann::json args = nlohmann::json::object()) {
        auto answer = std::make_shared<std::promise<std::expected<nlohmann::json, std::string>>>();
        auto result = answer->get_future();
        shell::Invocation invocation;
        invocation.command = command;
        invocation.args = std::move(args);
        invocation.caller = {label, label, config::Origin::Local, "ferrylane://localhost/index.html"};
        invocation.responder = shell::Responder([answer](std::expected<nlohmann::json, std::string> a) { answer->set_value(a); });
        shell->handle_invocation(std::move(invocation));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            shell->run_pending();
            if (std::chrono::steady_clock::now() > deadline) return std::unexpected("no answer");
        }
        shell->run_pending();
        return result.get();
    }

    // The window's page listens to the event; what reaches it shows in events().
    void listen(const std::string& label, const std::string& event, std::uint64_t handler = 1) {
        ASSERT_TRUE(shell->call(label, "event.listen", {{"event", event}, {"handler", handler}, {"target", nullptr}}));
    }

    std::vector<nlohmann::json> events_named(const std::string& label, const std::string& event) {
        std::vector<nlohmann::json> found;
        for (auto& e : shell->fake_window(label)->events())
            if (e["event"] == event) found.push_back(e["payload"]);
        return found;
    }
};

}  // namespace fl::app::testing
