#pragma once
// Test-only loopback transport: serves the built web interface over plain HTTP on 127.0.0.1
// to a real browser, and carries each page's shell calls (a WebSocket, or HTTP POST) and the shell's answers
// and events (server-sent events) to a shell core with the real grant check and the given
// command handler. Every page is a "window" whose label comes from its address
// (?label=main); it calls as a local page only with the secret the transport gave it.
//
// Never linked into the desktop program.
#include "shell/fake/fake_shell.hpp"
#include "shell/shell_core.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace fl::testkit {

class LoopbackPage;

class LoopbackShell final : public shell::ShellCore {
public:
    LoopbackShell(shell::ShellBuilder builder, std::shared_ptr<const config::CompiledConfig> config);
    ~LoopbackShell() override;

    // Binds 127.0.0.1 on a free port and serves until destroyed; runs the "main thread".
    std::expected<std::uint16_t, std::string> listen();

    std::expected<std::shared_ptr<shell::Window>, std::string> create_window(shell::WindowOptions options) override;
    std::shared_ptr<shell::Window> window(std::string_view label) const override;
    std::vector<std::shared_ptr<shell::Window>> windows() const override;
    std::vector<shell::Monitor> monitors() const override;
    std::optional<shell::Monitor> primary_monitor() const override;
    std::expected<std::shared_ptr<shell::Tray>, std::string> create_tray(shell::TrayOptions options) override;
    std::shared_ptr<shell::Tray> tray(std::string_view id) const override;
    void post(std::function<void()> fn) override;
    void exit(int code) override;
    void restart() override { exit(0); }

    // Blocks until exit() is called; returns its code.
    int wait();

private:
    void main_loop();
    void accept_loop();
    void serve(int client);
    void serve_call_socket(int client, const std::shared_ptr<LoopbackPage>& target, const std::string& key);
    std::shared_ptr<LoopbackPage> page(const std::string& token) const;
    std::shared_ptr<LoopbackPage> open_page(const std::string& label);

    int listener_ = -1;
    std::string origin_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    std::map<std::string, std::shared_ptr<LoopbackPage>> pages_;  // by page secret
    std::vector<std::shared_ptr<shell::fake::FakeTray>> trays_;   // a browser has no tray: recorded only
    std::optional<int> exit_code_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread main_;
    std::thread acceptor_;
};

}  // namespace fl::testkit
