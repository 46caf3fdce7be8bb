// A page of ours in a real window loads pictures straight from the image proxy of the local
// test service, as the viewer and the caption review show storage thumbnails: the web views go
// through the service's forward proxy and trust its certificate for that host, and the page's
// policy lets such images in.
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "fl/settings.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/plugins/registry.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace fl::shell {
namespace {

using namespace std::chrono_literals;

// Points the web views at the test service before the first one is made: the route is read once.
void route_web_views_to_test_service() {
    const char* state = std::getenv("FL_TEST_SERVICE");
    ASSERT_NE(state, nullptr) << "FL_TEST_SERVICE is not set: run this test through ctest";
    std::ifstream in(state);
    const auto info = Json::parse(in);
    ::setenv("FERRYLANE_SERVICE_PROXY", ("http://127.0.0.1:" + std::to_string(info["http"].get<int>())).c_str(), 1);
    ::setenv("FERRYLANE_SERVICE_CERTIFICATE", info["certificate"].get<std::string>().c_str(), 1);
}

TEST(PageImages, ProxyThumbnailLoadsInTheWebView) {
    route_web_views_to_test_service();
    fl::testing::TempFolder temp{"fl-images-"};
    ShellBuilder builder;
    plugins::register_plugins(builder, {std::make_shared<plugins::ScriptedDialogs>(), std::make_shared<plugins::RecordedNotifications>(), temp.path()});
    auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config(config::web_assets()));
    auto made = gtk::GtkShell::create(std::move(builder), config);
    ASSERT_TRUE(made) << made.error();
    auto shell = std::move(*made);
    ASSERT_TRUE(shell->start());
    bool loaded = false;
    WindowOptions options;
    options.label = "main";
    options.on_page_load = [&loaded](const std::string&, PageLoad stage) { loaded = loaded || stage == PageLoad::Finished; };
    auto main = shell->create_window(options);
    ASSERT_TRUE(main) << main.error();
    ASSERT_TRUE(shell->run_until([&] { return loaded; }, 20s));

    const std::string url = std::string(settings::image_proxy_base) + "/thumbnail?server=s.test&username=demo&filepath=%2Fa.jpg&width=240";
    std::optional<std::expected<Json, std::string>> result;
    (*main)->evaluate_with_result("return await new Promise(done => { const i = new Image();"
                                  " i.onload = () => done(['loaded', i.naturalWidth]); i.onerror = () => done(['failed', 0]);"
                                  " i.src = " + Json(url).dump() + "; });",
                                  [&](std::expected<Json, std::string> r) { result = std::move(r); });
    ASSERT_TRUE(shell->run_until([&] { return result.has_value(); }, 20s));
    ASSERT_TRUE(*result) << result->error();
    EXPECT_EQ(**result, Json::array({"loaded", 8}));
    shell->run_until([] { return false; }, 200ms);
}

}  // namespace
}  // namespace fl::shell
