// The page's fetch in a real window against the local test service: aborting the read closes
// the connection, a redirect out of the scope is not followed, and a refused URL sends nothing.
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/plugins/registry.hpp"
#include "support/temp_folder.hpp"
#include "support/test_service.hpp"
#include "support/own_process.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fl::shell {
namespace {

using namespace std::chrono_literals;
using fl::testing::kApiHost;
using fl::testing::kDownloadHost;
using fl::testing::TestService;
using fl::testing::unique_name;

using fl::testing::connection_open;
using fl::testing::status_kib;

struct PageFetch : ::testing::Test {
    fl::testing::TempFolder temp{"fl-fetch-"};
    std::filesystem::path folder = temp.path();
    std::unique_ptr<gtk::GtkShell> shell;
    std::shared_ptr<Window> main;

    void SetUp() override {
        ShellBuilder builder;
        plugins::register_plugins(builder, {std::make_shared<plugins::ScriptedDialogs>(),
                                            std::make_shared<plugins::RecordedNotifications>(), folder});
        auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config(config::web_assets()));
        auto made = gtk::GtkShell::create(std::move(builder), config);
        ASSERT_TRUE(made) << made.error();
        shell = std::move(*made);
        ASSERT_TRUE(shell->start());
        bool loaded = false;
        WindowOptions options;
        options.label = "main";
        options.on_page_load = [&loaded](const std::string&, PageLoad stage) { loaded = loaded || stage == PageLoad::Finished; };
        auto window = shell->create_window(options);
        ASSERT_TRUE(window) << window.error();
        main = *window;
        ASSERT_TRUE(shell->run_until([&] { return loaded; }, 20s));
    }
    void TearDown() override {
        // Let answers still on their way (an abort's cancel) land while the shell lives: work
        // posted during its teardown would run on the next test's loop.
        shell->run_until([] { return false; }, 500ms);
        main.reset();
        shell.reset();
    }

    Json run_script(const std::string& body, std::chrono::milliseconds limit = 60s) {
        std::optional<std::expected<Json, std::string>> result;
        main->evaluate_with_result(body, [&](std::expected<Json, std::string> r) { result = std::move(r); });
        EXPECT_TRUE(shell->run_until([&] { return result.has_value(); }, limit)) << body;
        if (!result || !*result) return Json("script failed: " + (result ? result->error() : std::string("timeout")));
        return **result;
    }
    static std::string bearer(const std::string& credential) {
        return "{headers: {Authorization: " + Json("Bearer " + credential).dump() + "}";
    }
};

TEST_F(PageFetch, StreamsAHundredMegabytesWithBoundedMemory) {
    constexpr std::uint64_t kSize = 100U << 20U;
    const auto url = TestService::get().url(kApiHost, "/api/desktop/bytes/" + std::to_string(kSize));
    const long before = status_kib("VmRSS:");
    const auto read = run_script("const r = await window.__FERRY_LANE__.http.fetch(" + Json(url).dump() +
                                 ", " + bearer(unique_name("page-stream")) + "});"
                                 "const reader = r.body.getReader(); let n = 0;"
                                 "for (;;) { const {done, value} = await reader.read(); if (done) break; n += value.length; }"
                                 "return [r.status, n];");
    EXPECT_EQ(read, Json::array({200, kSize}));
    EXPECT_LT(status_kib("VmHWM:") - before, 64L << 10);
}

TEST_F(PageFetch, AbortClosesTheConnection) {
    const auto credential = unique_name("page-abort");
    const auto url = TestService::get().url(kApiHost, "/api/desktop/bytes/" + std::to_string(512U << 20U));
    const auto read = run_script("const c = new AbortController();"
                                 "const r = await window.__FERRY_LANE__.http.fetch(" + Json(url).dump() + ", {signal: c.signal, " +
                                 bearer(credential).substr(1) + "});"
                                 "const first = await r.body.getReader().read(); c.abort(); return first.value.length > 0;");
    EXPECT_EQ(read, true);
    const auto journal = TestService::get().journal(credential);
    ASSERT_EQ(journal.size(), 1U);
    const int port = journal[0]["remotePort"].get<int>();
    EXPECT_TRUE(shell->run_until([&] { return !connection_open(port); }, 5s));
}

TEST_F(PageFetch, RedirectOutOfTheScopeIsNotFollowed) {
    const auto& service = TestService::get();
    const auto credential = unique_name("page-redirect");
    service.add_rule({{"credential", credential}, {"path", "/away"}, {"redirect", service.url(kDownloadHost, "/file/x")}, {"times", 1}});
    const auto answer = run_script("try { await window.__FERRY_LANE__.http.fetch(" + Json(service.url(kApiHost, "/away")).dump() +
                                   ", " + bearer(credential) + "}); return 'followed'; } catch (e) { return String(e); }");
    EXPECT_NE(answer.get<std::string>().find("redirect"), std::string::npos) << answer;
    for (const auto& entry : service.journal(credential)) EXPECT_EQ(entry["host"], kApiHost);
    const auto refused = run_script("try { await window.__FERRY_LANE__.http.fetch('http://ferrylane.localhost/'); return 'sent'; }"
                                    " catch (e) { return String(e); }");
    EXPECT_EQ(refused, "url not allowed on the configured scope: http://ferrylane.localhost/");
}

}  // namespace
}  // namespace fl::shell
