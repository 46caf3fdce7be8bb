#include "fixture.hpp"

#include "platform/state_file.hpp"
#include "shell/plugins/store.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace fl::shell {
namespace {

using testing::ShellFixture;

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
    EXPECT_EQ(*shell->call("status-bar", "store.get", {{"rid", *b}, {"key", "theme"}}), Json::array({"dark", true}));
    EXPECT_EQ(*shell->call("status-bar", "store.get", {{"rid", *b}, {"key", "missing"}}), Json::array({nullptr, false}));
    for (const auto& w : {main, bar}) {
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
    EXPECT_EQ(*shell->call("main", "store.delete", {{"rid", *a}, {"key", "theme"}}), true);
    EXPECT_EQ(*shell->call("main", "store.has", {{"rid", *b}, {"key", "theme"}}), false);
    EXPECT_TRUE(shell->call("main", "store.reload", {{"rid", *a}}));
    EXPECT_EQ(*shell->call("main", "store.has", {{"rid", *b}, {"key", "theme"}}), true);  // back from the file
    EXPECT_TRUE(shell->call("main", "resources.close", {{"rid", *a}}));
    EXPECT_EQ(shell->call("main", "store.length", {{"rid", *a}}).error(), "store handle is not loaded");
    EXPECT_TRUE(shell->call("main", "store.get_store", {{"path", "settings.json"}})->is_number());
    EXPECT_EQ(*shell->call("main", "store.get_store", {{"path", "other.json"}}), nullptr);
}

TEST_F(ShellFixture, StorePathsStayInsideTheDataFolder) {
    open("main");
    for (const char* path : {"/etc/passwd", "../escape.json", "a/../../b.json", ""}) {
        auto answer = shell->call("main", "store.load", {{"path", path}});
        EXPECT_FALSE(answer) << path;
    }
    EXPECT_TRUE(shell->call("main", "store.load", {{"path", "nested/ok.json"}}));
}

TEST_F(ShellFixture, StoreSurvivesKillDuringSave) {
    const auto file = folder / "store" / "big.json";
    {
        plugins::Store seed(file, Json::object());
        seed.set("generation", 0);
        ASSERT_TRUE(seed.save());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plugins::Store store(file, Json::object());
        store.set("blob", std::string(1 << 20, 'x'));
        for (int generation = 1;; ++generation) {
            store.set("generation", generation);
            (void)store.save();
        }
    }
    ::usleep(150000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string text = platform::read_state_file(file);
    const auto json = Json::parse(text, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "torn store file of " << text.size() << " bytes";
    EXPECT_TRUE(json.contains("generation"));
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
    EXPECT_EQ(*shell->call("main", "dialog.message", {{"message", "Dismissed"}}), nullptr);
    const auto asked = dialogs->messages();
    ASSERT_EQ(asked.size(), 3U);
    EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(asked[0].kind, plugins::MessageKind::Warning);
    EXPECT_EQ(asked[1].buttons, (std::vector<std::string>{"Install", "Later"}));
    EXPECT_EQ(asked[2].buttons, (std::vector<std::string>{"Ok"}));
    EXPECT_FALSE(shell->call("main", "dialog.message", {{"message", "x"}, {"buttons", "Maybe"}}));

    dialogs->answer_pick({"/photos/a.jpg", "/photos/b.jpg"});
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
    EXPECT_FALSE(shell->call("main", "notification.notify", {{"options", {{"body", "no title"}}}}));

    EXPECT_FALSE(shell->call("status-bar", "process.exit", {{"code", 3}}));
    EXPECT_FALSE(shell->exit_code());
    EXPECT_TRUE(shell->call("status-bar", "process.restart"));
    EXPECT_TRUE(shell->restarted());
}

}  // namespace
}  // namespace fl::shell
