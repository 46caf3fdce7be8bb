/*
 * Tests the store, dialog, notification and process commands, partly as calls from windows and
 * partly on the Store class itself. The store tests follow data from memory to the file and back,
 * and look on disk at contents, permissions and the names left in the folder. They separate two
 * kinds of trouble: a file with broken content is moved aside and replaced by the next save, while
 * one that cannot be read stays in place and blocks saving. The dialog tests script an answer
 * first, make the call, then inspect what was asked.
 */
#include "fixture.hpp"

#include "platform/clock.hpp"
#include "platform/state_file.hpp"
#include "shell/plugins/store.hpp"

#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fl::shell {
namespace {

using testing::ShellFixture;

// Returns the permission bits without the file type. The struct starts zeroed, so a path that
// cannot be examined gives 0 and fails a comparison with 0600 or 0700.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(ShellFixture, StoreIsSharedAcrossWindowsAndAnnouncesChanges) {
    auto main = open("main");
    auto bar = open("status-bar");
    for (const auto& label : {"main", "status-bar"})
        ASSERT_TRUE(shell->call(label, "event.listen", {{"event", "store:change"}, {"handler", 1}}));
    auto a = shell->call("main", "store.load", {{"path", "settings.json"}});
    auto b = shell->call("status-bar", "store.load", {{"path", "settings.json"}});
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // two handles, one store
    ASSERT_TRUE(shell->call("main", "store.set", {{"rid", *a}, {"key", "theme"}, {"value", "dark"}}));
    // The answer is a pair of value and existence, which tells a missing key from one that holds
    // null.
    EXPECT_EQ(*shell->call("status-bar", "store.get", {{"rid", *b}, {"key", "theme"}}), Json::array({"dark", true}));
    EXPECT_EQ(*shell->call("status-bar", "store.get", {{"rid", *b}, {"key", "missing"}}), Json::array({nullptr, false}));
    for (const auto& w : {main, bar}) {
        // One event per window, the writing one included; loading and reading have announced
        // nothing.
        ASSERT_EQ(w->events().size(), 1U);
        EXPECT_EQ(w->events()[0]["payload"], (Json{{"exists", true}, {"key", "theme"}, {"path", "settings.json"}, {"value", "dark"}}));
    }
    ASSERT_TRUE(shell->call("main", "store.save", {{"rid", *a}}));
    const auto file = folder / "store" / "settings.json";
    EXPECT_EQ(mode_of(file), 0600U);
    EXPECT_EQ(mode_of(file.parent_path()), 0700U);
    std::ifstream in(file);
    EXPECT_EQ(Json::parse(in), (Json{{"theme", "dark"}}));

    EXPECT_EQ(*shell->call("main", "store.length", {{"rid", *a}}), 1);
    EXPECT_EQ(*shell->call("main", "store.keys", {{"rid", *a}}), Json::array({"theme"}));
    // This removal is not saved, and the reload below depends on that: the file still holds the
    // theme.
    EXPECT_EQ(*shell->call("main", "store.delete", {{"rid", *a}, {"key", "theme"}}), true);
    EXPECT_EQ(*shell->call("main", "store.has", {{"rid", *b}, {"key", "theme"}}), false);
    EXPECT_TRUE(shell->call("main", "store.reload", {{"rid", *a}}));
    EXPECT_EQ(*shell->call("main", "store.has", {{"rid", *b}, {"key", "theme"}}), true);  // back from the file
    EXPECT_TRUE(shell->call("main", "resources.close", {{"rid", *a}}));
    EXPECT_EQ(shell->call("main", "store.length", {{"rid", *a}}).error(), "store handle is not loaded");
    // Closing one handle did not unload the store, so get_store still finds it and gives a number;
    // for other.json, which was not loaded, it gives null.
    EXPECT_TRUE(shell->call("main", "store.get_store", {{"path", "settings.json"}})->is_number());
    EXPECT_EQ(*shell->call("main", "store.get_store", {{"path", "other.json"}}), nullptr);
}

TEST_F(ShellFixture, StorePathsStayInsideTheDataFolder) {
    open("main");
    // An absolute path, a direct climb, a climb hidden behind a subfolder and an empty name. In
    // a/../../b.json the first step up cancels a and the second leaves the folder.
    for (const char* path : {"/etc/passwd", "../escape.json", "a/../../b.json", ""}) {
        auto answer = shell->call("main", "store.load", {{"path", path}});
        EXPECT_FALSE(answer) << path;
    }
    EXPECT_TRUE(shell->call("main", "store.load", {{"path", "nested/ok.json"}}));
}

TEST_F(ShellFixture, StoreSurvivesKillDuringSave) {
    const auto file = folder / "store" / "big.json";
    {
        // Puts a complete file in place before the fork, so a kill that comes before the child's
        // first finished save still leaves something valid to read.
        plugins::Store seed(file, Json::object());
        seed.set("generation", 0);
        ASSERT_TRUE(seed.save());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plugins::Store store(file, Json::object());
        // 1 << 20 is 1048576 bytes, which keeps the child busy writing and makes it likely that
        // the kill lands inside a save.
        store.set("blob", std::string(1 << 20, 'x'));
        // The loop has no exit on purpose: the child is a copy of the test runner and must not
        // return into it. SIGKILL ends it.
        for (int generation = 1;; ++generation) {
            store.set("generation", generation);
            (void)store.save();
        }
    }
    ::usleep(150000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string text = platform::read_state_file(file);
    // With exceptions switched off, broken JSON gives a discarded value that fails is_object(), so
    // a torn file is reported by the message below and not by a throw.
    const auto json = Json::parse(text, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "torn store file of " << text.size() << " bytes";
    EXPECT_TRUE(json.contains("generation"));
}

// A store folder of its own with a stopped clock, so moved-aside names are known in advance.
struct StoreFile : ::testing::Test {
    // Declared before file, whose initialiser already uses it.
    fl::testing::TempFolder temp{"fl-store-"};
    std::filesystem::path file = temp / "data" / "settings.json";
    platform::FakeClock clock;  // 2023-11-14 22:13:20 UTC
    const Json defaults{{"appearance", "light"}};

    void SetUp() override { std::filesystem::create_directories(file.parent_path()); }
    // Leaves the file at 0644, so a later 0600 must have come from the store's own save.
    void write(const std::filesystem::path& to, const std::string& bytes) const {
        std::ofstream(to, std::ios::binary) << bytes;
        ::chmod(to.c_str(), 0644);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            out.push_back(entry.path().filename().string());
        // Directory order is unspecified. Sorting as text puts the plain name before the same name
        // with -2 and then -3.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(StoreFile, AFileThatIsNotAnObjectIsMovedAsideAndTheNextSaveWritesAFreshOne) {
    // The suffix is the stopped clock's time in compact form: 2023-11-14 22:13:20 UTC becomes
    // 20231114T221320Z.
    const std::string aside = "settings.json.unreadable-20231114T221320Z";
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nullopt: no file at all
        bool moved;
    };
    // The garbage row gives its length of 15 because the text starts with a zero byte, at which a
    // plain C string would end. An empty file is not treated as broken: it yields the defaults
    // like a missing one, without a move or a log line.
    const Case cases[] = {
        {"garbage bytes", std::string("\x00\xff token-7f3a \x01", 15), true},
        {"truncated JSON", std::string(R"({"session":{"token":"token-7f3a","expires)"), true},
        {"array instead of object", std::string(R"(["token-7f3a"])"), true},
        {"empty file", std::string(), false},
        {"missing file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, so a file moved aside by the case before cannot be counted,
        // and the wider 0755 proves that the 0700 below comes from saving.
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        ::chmod(file.parent_path().c_str(), 0755);
        if (c.bytes) write(file, *c.bytes);

        ::testing::internal::CaptureStderr();
        // The constructor does the reading, the moving aside and the logging, so capturing around
        // this one line catches all of its output.
        plugins::Store store(file, defaults, clock);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.entries(), defaults);
        if (c.moved) {
            EXPECT_EQ(names(), std::vector<std::string>{aside});
            EXPECT_EQ(platform::read_state_file(file.parent_path() / aside), *c.bytes);
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_TRUE(log.starts_with("[store] ")) << log;
            EXPECT_NE(log.find(aside), std::string::npos) << log;
            EXPECT_EQ(log.find("token-7f3a"), std::string::npos) << "content reached the log: " << log;
        } else {
            EXPECT_EQ(log, "");
            // Loading neither removes the empty file nor creates the missing one.
            EXPECT_EQ(std::filesystem::exists(file), c.bytes.has_value());
        }

        store.set("theme", "dark");
        ASSERT_TRUE(store.save());
        EXPECT_EQ(mode_of(file), 0600U);
        EXPECT_EQ(mode_of(file.parent_path()), 0700U);
        // Defaults are written out with the rest: appearance is in the file although the test set
        // only theme.
        EXPECT_EQ(Json::parse(platform::read_state_file(file)), (Json{{"appearance", "light"}, {"theme", "dark"}}));
    }
}

TEST_F(StoreFile, AnEarlierMovedAsideFileIsNeverReplaced) {
    const std::string aside = "settings.json.unreadable-20231114T221320Z";
    write(file, "first {");
    // Constructing the store moves the broken file away at once, which leaves the path free for
    // the next write.
    plugins::Store first(file, defaults, clock);
    write(file, "second [");
    plugins::Store second(file, defaults, clock);  // the same second: the name is taken
    write(file, "third ]");
    ::testing::internal::CaptureStderr();
    // A reload treats broken content as the constructor does: it moves the file, logs one line and
    // still succeeds, with the defaults as entries.
    ASSERT_TRUE(second.reload());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    EXPECT_EQ(names(), (std::vector<std::string>{aside, aside + "-2", aside + "-3"}));
    EXPECT_EQ(platform::read_state_file(file.parent_path() / aside), "first {");
    EXPECT_EQ(platform::read_state_file(file.parent_path() / (aside + "-2")), "second [");
    EXPECT_EQ(platform::read_state_file(file.parent_path() / (aside + "-3")), "third ]");
    EXPECT_EQ(second.entries(), defaults);
    EXPECT_TRUE(second.save());
}

// Root reads any file; drop that power from this thread's effective set while a test needs a
// file it cannot read, and take it back afterwards.
class WithoutReadOverride {
public:
    WithoutReadOverride() {
        // On failure nothing has been changed and active_ stays false, so the destructor does not
        // write back a set that was never read.
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of this interface spreads the capability bits over two structs; both bits
        // cleared here have numbers below 32 and so lie in the first. The permitted set is left as
        // it was, which is what allows the destructor to raise them again.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutReadOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would restore the saved set at the end of its own life, possibly while the original
    // still needs it lowered.
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    // A pid of 0 means the calling thread, so other threads keep their capabilities.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

TEST_F(StoreFile, AFileThatCannotBeReadIsLeftAloneAndNotSavedOver) {
    const std::string stored = R"({"session":{"token":"token-7f3a"}})";
    write(file, stored);
    ::chmod(file.c_str(), 0);
    std::string log;
    {
        // Stays in scope through loading, the refused save and the reload. For an ordinary user
        // the bits are already clear, and the file's mode of 0 is enough to prevent reading.
        WithoutReadOverride unprivileged;
        ::testing::internal::CaptureStderr();
        plugins::Store store(file, defaults, clock);
        log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.entries(), defaults);
        store.set("theme", "dark");
        // Memory now holds the defaults and a theme but nothing of the stored session, so writing
        // it out would destroy data that was never loaded. Saving stays refused until a reload has
        // read the file.
        auto saved = store.save();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "Could not save the store: settings.json could not be read (Permission denied), so it is kept as it is");

        ::chmod(file.c_str(), 0600);  // mended by hand: a reload picks the file up again
        ASSERT_TRUE(store.reload());
        // The result is the defaults with the file's keys on top; the theme that was set but not
        // saved is gone.
        EXPECT_EQ(store.entries(), (Json{{"appearance", "light"}, {"session", {{"token", "token-7f3a"}}}}));
        EXPECT_TRUE(store.save());
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_TRUE(log.starts_with("[store] ")) << log;
    EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
    EXPECT_EQ(log.find("token-7f3a"), std::string::npos) << log;
    // No moved-aside name appears: that treatment is for content that was read and found broken.
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(Json::parse(platform::read_state_file(file)), (Json{{"appearance", "light"}, {"session", {{"token", "token-7f3a"}}}}));
}

TEST_F(ShellFixture, WindowsSharingABrokenStoreLogItOnceAndSaveAFreshFile) {
    const auto file = folder / "store" / "settings.json";
    std::filesystem::create_directories(file.parent_path());
    // Ends right after the colon, so it does not parse and the first load has to move it aside.
    std::ofstream(file) << "{\"session\":";
    open("main");
    open("status-bar");
    ::testing::internal::CaptureStderr();
    // No store.save follows in this test; autoSave must have written the file by the time
    // store.set returns, because it is read straight afterwards.
    auto a = shell->call("main", "store.load", {{"path", "settings.json"}, {"options", {{"autoSave", true}}}});
    auto b = shell->call("status-bar", "store.load", {{"path", "settings.json"}});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a && b);
    // Two loads but one line: the second window gets a handle to the store that is already loaded.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(*shell->call("status-bar", "store.length", {{"rid", *b}}), 0);
    ASSERT_TRUE(shell->call("main", "store.set", {{"rid", *a}, {"key", "theme"}, {"value", "dark"}}));
    EXPECT_EQ(Json::parse(platform::read_state_file(file)), (Json{{"theme", "dark"}}));
}

TEST_F(ShellFixture, DialogsAnswerFromTheScript) {
    open("tether-stage");
    dialogs->answer_message("Yes");
    auto ask = shell->call("tether-stage", "dialog.message", {{"message", "Replace?"}, {"buttons", "YesNo"}, {"kind", "warning"}});
    ASSERT_TRUE(ask) << ask.error();
    EXPECT_EQ(*ask, "Yes");
    dialogs->answer_message("Install");
    EXPECT_EQ(*shell->call("main", "dialog.message",
                           {{"message", "A new version"}, {"title", "Update available"}, {"buttons", {{"ok", "Install"}, {"cancel", "Later"}}}}),
              "Install");
    // No answer is scripted for this call, which counts as a dismissed dialog and gives null.
    EXPECT_EQ(*shell->call("main", "dialog.message", {{"message", "Dismissed"}}), nullptr);
    const auto asked = dialogs->messages();
    ASSERT_EQ(asked.size(), 3U);
    // YesNo expands to two labels, the object form lists ok before cancel, and leaving buttons out
    // gives a single Ok.
    EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(asked[0].kind, plugins::MessageKind::Warning);
    EXPECT_EQ(asked[1].buttons, (std::vector<std::string>{"Install", "Later"}));
    EXPECT_EQ(asked[2].buttons, (std::vector<std::string>{"Ok"}));
    EXPECT_FALSE(shell->call("main", "dialog.message", {{"message", "x"}, {"buttons", "Maybe"}}));

    dialogs->answer_pick({"/photos/a.jpg", "/photos/b.jpg"});
    // With multiple set, the answer is an array of paths. Saving gives one path as a plain string,
    // and an open without a scripted pick gives null.
    EXPECT_EQ(*shell->call("main", "dialog.open", {{"multiple", true}, {"filters", {{{"name", "Images"}, {"extensions", {"jpg"}}}}}}),
              Json::array({"/photos/a.jpg", "/photos/b.jpg"}));
    dialogs->answer_pick({"/photos/out.jpg"});
    EXPECT_EQ(*shell->call("main", "dialog.save", {{"defaultPath", "/photos"}}), "/photos/out.jpg");
    EXPECT_EQ(*shell->call("main", "dialog.open"), nullptr);
    EXPECT_EQ(dialogs->pickers()[0].filters[0].extensions, std::vector<std::string>{"jpg"});
}

TEST_F(ShellFixture, NotificationsAndProcess) {
    EXPECT_EQ(*shell->call("main", "notification.is_permission_granted"), true);
    ASSERT_TRUE(shell->call("main", "notification.notify", {{"options", {{"title", "Update ready"}, {"body", "1.0.2"}}}}));
    ASSERT_EQ(notices->shown().size(), 1U);
    EXPECT_EQ(notices->shown()[0].title, "Update ready");
    // The title is required; a body alone is refused.
    EXPECT_FALSE(shell->call("main", "notification.notify", {{"options", {{"body", "no title"}}}}));

    EXPECT_FALSE(shell->call("status-bar", "process.exit", {{"code", 3}}));
    // The refused exit must leave no exit code behind, which shows that it was stopped before
    // taking effect. The same window is allowed to restart.
    EXPECT_FALSE(shell->exit_code());
    EXPECT_TRUE(shell->call("status-bar", "process.restart"));
    EXPECT_TRUE(shell->restarted());
}

}  // namespace
}  // namespace fl::shell
