/*
 * Pins the values compiled into the program, so that a change to its identity, plugin settings,
 * icon, fetch scope or page scripts shows up as a failed test. Most cases build a configuration
 * and compare its fields; others call the small parsers and file lookups directly. Two more run a
 * build on the dedicated thread and check its stack size and how a failure comes back.
 */
#include "config/compiled_config.hpp"
#include "config/embedded_file.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace fl::config {
namespace {

TEST(CompiledConfig, CarriesIdentityAndPackage) {
    const auto config = build_compiled_config({});
    EXPECT_EQ(config.product_name, "Ferry Lane");
    EXPECT_EQ(config.version, "1.0.1");
    EXPECT_EQ(config.identifier, "com.ferrylane.desktop");
    EXPECT_EQ(config.package.version.major, 1U);
    EXPECT_EQ(config.package.version.minor, 0U);
    EXPECT_EQ(config.package.version.patch, 1U);
    EXPECT_EQ(config.package.description, "Ferry Lane Desktop \u2014 watch folders, sync control, and AI caption tools");
    EXPECT_EQ(config.entry_page, "index.html");
}

TEST(CompiledConfig, OnlyTheUpdaterHasPluginConfiguration) {
    const auto config = build_compiled_config({});
    ASSERT_TRUE(config.plugins.is_object());
    EXPECT_EQ(config.plugins.size(), 1U);
    for (const char* name : {"dialog", "http", "notification", "process", "store"}) EXPECT_FALSE(config.plugins.contains(name)) << name;
    const auto& endpoints = config.plugins["updater"]["endpoints"];
    ASSERT_EQ(endpoints.size(), 1U);
    const auto endpoint = endpoints[0].get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://"));
    // The placeholders in double braces are expected unfilled: the compiled address is a template.
    // The host is left out of the check.
    EXPECT_TRUE(endpoint.ends_with("/api/desktop/update/{{target}}/{{arch}}/{{current_version}}")) << endpoint;
    EXPECT_TRUE(config.plugins["updater"].contains("pubkey"));
}

TEST(CompiledConfig, DefaultIconIs32By32Rgba) {
    const auto icon = default_window_icon();
    // 32 x 32 pixels of four bytes each make 4096. The alpha byte comes last in a pixel, so row
    // 16, column 16 has it at (16 * 32 + 16) * 4 + 3 = 2115, and the top left pixel has it at 3.
    ASSERT_EQ(icon.size(), 4096U);
    EXPECT_EQ(icon[(16 * 32 + 16) * 4 + 3], 255);  // opaque in the middle
    EXPECT_EQ(icon[3], 0);                         // rounded corner left clear
}

TEST(CompiledConfig, FetchScopeHasEighteenHttpsPatterns) {
    const auto config = build_compiled_config({});
    ASSERT_EQ(config.scopes.size(), 1U);
    const auto& scope = config.scopes[0];
    EXPECT_EQ(scope.allow.size(), 18U);
    EXPECT_TRUE(scope.deny.empty());
    // Only the shape of a pattern is checked here, so replacing one host by another passes while
    // adding or dropping a pattern fails the count above.
    for (const auto& pattern : scope.allow) {
        EXPECT_TRUE(pattern.starts_with("https://")) << pattern;
        EXPECT_TRUE(pattern.ends_with("/**")) << pattern;
    }
}

TEST(SemanticVersion, ParsesOnlyThreeDecimalParts) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // Exactly three non-empty runs of digits are accepted; a missing, extra or empty part, a
    // letter or a leading "v" makes the result invalid.
    for (auto [text, valid] : {Case{"1.0.1", true}, Case{"10.20.30", true}, Case{"1.0", false}, Case{"1.0.1.2", false},
                               Case{"1..1", false}, Case{"1.0.x", false}, Case{"", false}, Case{"v1.0.1", false}})
        EXPECT_EQ(parse_semantic_version(text).valid, valid) << text;
}

TEST(PageScripts, SevenScriptsInOrderAndReadable) {
    const auto scripts = page_scripts();
    ASSERT_EQ(scripts.size(), 7U);
    EXPECT_EQ(scripts[0].path, "0-core.js");
    EXPECT_EQ(scripts[6].path, "6-updater.js");
    ASSERT_NE(find_embedded(scripts, "5-store.js"), nullptr);
    // The lookup wants the whole path, extension included.
    EXPECT_EQ(find_embedded(scripts, "5-store"), nullptr);
    auto text = file_contents(scripts[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), scripts[0].size);
}

TEST(ConfigurationThread, RunsWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    auto built = build_on_configuration_thread([&] {
        // The stack is read inside the callback because pthread_self() names the thread that runs
        // it; outside, it would describe the test's own thread.
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return build_compiled_config({});
    });
    ASSERT_TRUE(built) << built.error();
    // At least, not exactly: the system may give a thread more than was asked for.
    EXPECT_GE(stack, configuration_stack_bytes);
    EXPECT_EQ((*built)->version, "1.0.1");
}

TEST(ConfigurationThread, AFailedBuildIsReported) {
    // An exception leaving a thread's function would end the process, so it has to come back as an
    // error carrying its message. The return type is spelled out because a body that only throws
    // would be deduced as void.
    auto built = build_on_configuration_thread([]() -> CompiledConfig { throw std::runtime_error("out of memory"); });
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "building the configuration failed: out of memory");
    EXPECT_EQ(thread_start_failure, "unable to create thread with 8MiB stack");
    EXPECT_EQ(configuration_failure_status, 101);
}

}  // namespace
}  // namespace fl::config

// A scheme answer's content type is the bare media type; its headers keep the full one.
TEST(EmbeddedFiles, SchemeAnswersCarryTheBareMediaType) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"assets/index.css", "text/css"},
        {"assets/index.js", "text/javascript"},
        {"index.html", "text/html"},
        {"app-icon.png", "image/png"},
        {"notes.unknown", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(fl::config::media_type_of(fl::config::mime_type_for(path)), type) << path;
    // The space before the semicolon is dropped along with the parameters.
    EXPECT_EQ(fl::config::media_type_of("text/css ; charset=utf-8"), "text/css");
}
