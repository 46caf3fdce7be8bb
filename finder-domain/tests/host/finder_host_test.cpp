// A small host that loads the built library the way the desktop application does (dlopen with
// immediate binding), over the local registry, with a GLib main loop servicing its main queue.
// It links nothing of the library's own code, so it sees only what the library exports.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "elf_symbols.hpp"
#include "support/scoped_home.hpp"

namespace fl::finder_host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using Status = std::int32_t (*)();
using Text = const char* (*)();

struct Library {
    void* handle = nullptr;
    Status add = nullptr;
    Status remove = nullptr;
    Status signal_working_set = nullptr;
    Text last_error = nullptr;
};

// One home for the whole run: the library settles on its folders at first use, as it would in
// the application.
testing::ScopedHome* home = nullptr;

Library& library() {
    // The initialiser runs once, at the first use, and the library is never closed, so its error
    // text lasts from test to test.
    static Library loaded = [] {
        Library lib;
        lib.handle = ::dlopen(FL_FINDER_LIBRARY, RTLD_NOW);
        if (lib.handle == nullptr) return lib;
        lib.add = reinterpret_cast<Status>(::dlsym(lib.handle, "fl_finder_add_domain"));
        lib.remove = reinterpret_cast<Status>(::dlsym(lib.handle, "fl_finder_remove_domain"));
        lib.signal_working_set = reinterpret_cast<Status>(::dlsym(lib.handle, "fl_finder_signal_working_set"));
        lib.last_error = reinterpret_cast<Text>(::dlsym(lib.handle, "fl_finder_last_error"));
        return lib;
    }();
    return loaded;
}

fs::path registry() { return home->path() / "Library" / "Application Support" / "FileProvider"; }

std::vector<json> logged_calls() {
    std::vector<json> calls;
    std::ifstream in(registry() / "calls.jsonl");
    // If the log does not exist yet, the stream fails to open, the loop ends at once and the
    // result is empty.
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    return calls;
}

std::vector<std::string> call_names() {
    std::vector<std::string> names;
    for (const auto& call : logged_calls()) names.push_back(call.at("call").get<std::string>());
    return names;
}

// The defaults file is named after the running program, as glibc reports it. With exceptions
// turned off, a missing or malformed file parses to a discarded value instead of throwing.
json user_defaults() {
    std::ifstream in(home->path() / "Library" / "Preferences" / (std::string(program_invocation_short_name) + ".json"));
    return json::parse(in, nullptr, false);
}

class FinderHost : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes GoogleTest skip the test body, so the tests can call the
        // pointers without checking them.
        ASSERT_NE(library().handle, nullptr) << ::dlerror();
        ASSERT_NE(library().add, nullptr);
        ASSERT_NE(library().remove, nullptr);
        ASSERT_NE(library().signal_working_set, nullptr);
        ASSERT_NE(library().last_error, nullptr);
        ::unsetenv("FL_MACOS_VERSION");
        // The library reads its files at every call, so a clean folder is a fresh system.
        fs::remove_all(home->path() / "Library");
    }
};

TEST_F(FinderHost, ExportsExactlyTheFourFunctionsAndStartsWithAnEmptyError) {
    const auto symbols = exported_symbols(FL_FINDER_LIBRARY);
    ASSERT_TRUE(symbols.has_value()) << symbols.error();
    EXPECT_EQ(*symbols, (std::vector<std::string>{"fl_finder_add_domain", "fl_finder_last_error",
                                                  "fl_finder_remove_domain", "fl_finder_signal_working_set"}));
    // The text is empty only while no call has failed in this process, since SetUp() does not
    // reset it. The one test that makes add fail on purpose is declared last.
    EXPECT_STREQ(library().last_error(), "");
}

TEST_F(FinderHost, AddRegistersTheDomainSignalsAndReimportsOnce) {
    ASSERT_EQ(library().add(), 0) << library().last_error();
    std::ifstream domains(registry() / "domains.json");
    EXPECT_EQ(json::parse(domains), json::parse(R"([{"identifier":"com.ferrylane.desktop.storage",
                                                     "displayName":"Ferry Lane"}])"));
    const auto calls = logged_calls();
    ASSERT_EQ(calls.size(), 4u);
    // calls[0] is the add. The two codes are those of NSFileProviderErrorDomain for not
    // authenticated and server unreachable, in the order they are signalled.
    EXPECT_EQ(calls[1].at("code"), -1000);
    EXPECT_EQ(calls[2].at("code"), -1004);
    EXPECT_EQ(calls[3].at("item"), "NSFileProviderRootContainerItemIdentifier");
    EXPECT_EQ(user_defaults().value("FerryLaneFinderDidReimportRoot", false), true);

    ASSERT_EQ(library().add(), 0);
    // The second add signals both errors again but does not reimport, because the first one left
    // the flag set in the user defaults file.
    EXPECT_EQ(call_names(), (std::vector<std::string>{"addDomain", "signalErrorResolved", "signalErrorResolved",
                                                      "reimportItemsBelowItem", "addDomain", "signalErrorResolved",
                                                      "signalErrorResolved"}));
}

TEST_F(FinderHost, RemovingTwiceSucceeds) {
    ASSERT_EQ(library().add(), 0);
    EXPECT_EQ(library().remove(), 0) << library().last_error();
    EXPECT_EQ(library().remove(), 0) << library().last_error();
    std::ifstream domains(registry() / "domains.json");
    EXPECT_EQ(json::parse(domains), json::array());
}

TEST_F(FinderHost, TheWorkingSetSignalArrivesOnTheHostsMainLoop) {
    ASSERT_EQ(library().add(), 0);
    ASSERT_EQ(library().signal_working_set(), 0);
    EXPECT_EQ(call_names().back(), "reimportItemsBelowItem");  // not yet: the main loop has not run

    struct Wait {
        GMainLoop* loop;
        bool seen;
    } wait{g_main_loop_new(nullptr, FALSE), false};
    // The host learns of the signal only from the log, so it looks every 5 ms on the same loop
    // that has to deliver the signal.
    g_timeout_add(5, [](gpointer data) -> gboolean {
        auto* state = static_cast<Wait*>(data);
        if (call_names().back() != "signalEnumerator") return G_SOURCE_CONTINUE;
        state->seen = true;
        g_main_loop_quit(state->loop);
        return G_SOURCE_REMOVE;
    }, &wait);
    // Ends the loop after 5 seconds, so that a signal that never comes fails the test instead of
    // hanging it.
    const guint give_up = g_timeout_add(5000, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, wait.loop);
    g_main_loop_run(wait.loop);
    // Once the signal was seen, the give-up timer is still pending and has to be removed; if it
    // fired, it has already removed itself, and a second removal would name a source that is gone.
    if (wait.seen) g_source_remove(give_up);
    g_main_loop_unref(wait.loop);

    ASSERT_TRUE(wait.seen);
    EXPECT_EQ(logged_calls().back().at("container"), "NSFileProviderWorkingSetContainerItemIdentifier");
}

TEST_F(FinderHost, BeforeMacOS13AddFailsWithItsTextAndRemoveSucceeds) {
    ::setenv("FL_MACOS_VERSION", "12.7", 1);
    EXPECT_EQ(library().add(), 1);
    EXPECT_STREQ(library().last_error(), "Ferry Lane in Finder needs macOS 13 or later.");
    EXPECT_EQ(library().remove(), 0);
    // Neither call may leave a trace in the log: on this version the add fails and the removal
    // succeeds without reaching the registry.
    EXPECT_TRUE(logged_calls().empty());
    ::unsetenv("FL_MACOS_VERSION");
}

}  // namespace
}  // namespace fl::finder_host

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // registry() and user_defaults() dereference the global pointer, so it is set before the tests
    // run. The object lives in main and is destroyed only after RUN_ALL_TESTS() has returned.
    fl::testing::ScopedHome home;
    fl::finder_host::home = &home;
    return RUN_ALL_TESTS();
}
