// A page's fetch through the http plug-in, timed: the per-request cost of small requests on a
// kept connection, and the throughput of one large body read chunk by chunk as a page does.
//   fetch_bench BASE_URL REQUESTS BYTES
// Prints "per_request_us N" and "stream_mb_s N".
#include "config/compiled_config.hpp"
#include "shell/async_call.hpp"
#include "shell/fake/fake_shell.hpp"
#include "shell/plugins/registry.hpp"

#include <chrono>
#include <cstdio>
#include <string>

using namespace fl::shell;
using Clock = std::chrono::steady_clock;

namespace {

std::expected<Json, std::string> call(fake::FakeShell& shell, const std::string& command, Json args) {
    return testing::call_and_wait(shell, "main", command, std::move(args));
}

// One page fetch read to its end; the body's size in base64 characters.
std::size_t page_fetch(fake::FakeShell& shell, const std::string& url) {
    auto rid = call(shell, "http.fetch", {{"clientConfig", {{"method", "GET"}, {"url", url}}}});
    if (!rid) throw std::runtime_error(rid.error());
    auto head = call(shell, "http.fetch_send", {{"rid", *rid}});
    if (!head) throw std::runtime_error(head.error());
    std::size_t size = 0;
    for (bool last = false; !last;) {
        auto chunk = call(shell, "http.fetch_read_body", {{"rid", (*head)["bodyRid"]}});
        if (!chunk) throw std::runtime_error(chunk.error());
        size += (*chunk)["data"].get_ref<const std::string&>().size();
        last = (*chunk)["last"].get<bool>();
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: fetch_bench BASE_URL REQUESTS BYTES\n", stderr);
        return 2;
    }
    const std::string base = argv[1];
    const int requests = std::stoi(argv[2]);
    const std::string bytes = argv[3];
    ShellBuilder builder;
    plugins::register_plugins(builder, {std::make_shared<plugins::ScriptedDialogs>(),
                                        std::make_shared<plugins::RecordedNotifications>(), "/nonexistent"});
    fake::FakeShell shell(std::move(builder),
                          std::make_shared<const fl::config::CompiledConfig>(fl::config::build_compiled_config({})));
    if (!shell.start()) return 1;
    WindowOptions window;
    window.label = "main";
    (void)shell.create_window(window);

    page_fetch(shell, base + "/api/desktop/bytes/16");  // connect once, as curl does
    auto start = Clock::now();
    for (int i = 0; i < requests; ++i) page_fetch(shell, base + "/api/desktop/bytes/16");
    const double per_request = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / requests;

    start = Clock::now();
    page_fetch(shell, base + "/api/desktop/bytes/" + bytes);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("per_request_us %.1f\nstream_mb_s %.1f\n", per_request, std::stod(bytes) / (1 << 20) / seconds);
    return 0;
}
