// The real shell in real windows (run under Xvfb by CTest): the embedded interface loads, the
// page bridge enforces the grants by window label and origin, events and the store cross
// windows, files dragged in from another window reach the page, and a screenshot of the main
// window is kept as a test artefact.
#include "config/compiled_config.hpp"
#include "config/web_assets.hpp"
#include "notification_daemon.hpp"
#include "shell/gtk/desktop_backends.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/gtk_tray.hpp"
#include "shell/plugins/registry.hpp"
#include "support/temp_folder.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

namespace fl::shell {
namespace {

using namespace std::chrono_literals;

// A plain-HTTP page on 127.0.0.1: what a remote page looks like to the shell.
class RemotePage {
public:
    RemotePage() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                char buffer[4096];
                (void)::read(client, buffer, sizeof buffer);
                const std::string body = "<!doctype html><title>remote</title><p>remote</p>";
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body;
                (void)::write(client, reply.data(), reply.size());
                ::close(client);
            }
        });
    }
    ~RemotePage() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/remote.html"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A window offering files the way a file manager does: a drag of text/uri-list from a box.
class FileDragSource {
public:
    FileDragSource(std::string uris, int x, int y) : uris_(std::move(uris)) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 120, 120);
        gtk_window_move(GTK_WINDOW(window_), x, y);
        auto* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(window_), box);
        GtkTargetEntry offer{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &offer, 1, GDK_ACTION_COPY);
        g_signal_connect(box, "drag-data-get",
                         G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                             const auto& text = static_cast<FileDragSource*>(self)->uris_;
                             gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                                    reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
                         }),
                         this);
        gtk_widget_show_all(window_);
    }
    ~FileDragSource() { gtk_widget_destroy(window_); }
    FileDragSource(const FileDragSource&) = delete;
    FileDragSource& operator=(const FileDragSource&) = delete;

private:
    std::string uris_;
    GtkWidget* window_ = nullptr;
};

// Moves the real pointer through the X server (press, a path of moves, release) while the
// caller keeps the main loop running; `done` turns true when xdotool has ended.
void drag_pointer(const std::vector<std::string>& steps, bool* done) {
    std::vector<std::string> words{"xdotool"};
    words.insert(words.end(), steps.begin(), steps.end());
    std::vector<gchar*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) << (error ? error->message : "");
    g_child_watch_add(pid, [](GPid child, gint, gpointer flag) { g_spawn_close_pid(child); *static_cast<bool*>(flag) = true; }, done);
}

struct RealShell : ::testing::Test {
    fl::testing::TempFolder temp{"fl-gtk-"};
    std::filesystem::path folder = temp.path();
    std::shared_ptr<plugins::ScriptedDialogs> dialogs = std::make_shared<plugins::ScriptedDialogs>();
    std::vector<std::string> handled;
    std::vector<std::string> links;  // what the link opener was handed
    std::unique_ptr<testing::NotificationDaemon> daemon = std::make_unique<testing::NotificationDaemon>();
    std::unique_ptr<gtk::GtkShell> shell;

    void SetUp() override {
        ShellBuilder builder;
        plugins::register_plugins(builder, {dialogs, std::make_shared<gtk::LibnotifyNotifications>("Ferry Lane"), folder});
        builder.command_handler([this](Invocation& call) {
            if (call.command != "transfer_board_snapshot") return false;
            handled.push_back(call.caller.window_label);
            call.responder.ok(Json{{"active", Json::array()}});
            return true;
        });
        builder.link_opener([this](const std::string& url) { links.push_back(url); });
        auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config(config::web_assets()));
        auto made = gtk::GtkShell::create(std::move(builder), config);
        ASSERT_TRUE(made) << made.error();
        shell = std::move(*made);
        ASSERT_TRUE(shell->start());
    }
    void TearDown() override {
        shell.reset();
        daemon.reset();
    }

    std::shared_ptr<Window> open(const std::string& label, bool* loaded) {
        WindowOptions options;
        options.label = label;
        options.title = label;
        options.inner_size = {640, 480};
        options.background = Rgba{};
        options.on_page_load = [loaded](const std::string&, PageLoad stage) {
            if (stage == PageLoad::Finished) *loaded = true;
        };
        auto made = shell->create_window(options);
        EXPECT_TRUE(made) << made.error();
        EXPECT_TRUE(shell->run_until([&] { return *loaded; }, 20s)) << label << " did not load";
        return made.value_or(nullptr);
    }

    Json run_script(const std::shared_ptr<Window>& w, const std::string& body) {
        std::optional<std::expected<Json, std::string>> result;
        w->evaluate_with_result(body, [&](std::expected<Json, std::string> r) { result = std::move(r); });
        EXPECT_TRUE(shell->run_until([&] { return result.has_value(); }, 10s)) << body;
        if (!result || !*result) return Json("script failed: " + (result ? result->error() : std::string("timeout")));
        return **result;
    }

    // ["ok", value] or ["err", text] of an invoke from the window's page.
    Json invoke(const std::shared_ptr<Window>& w, const std::string& command, const Json& args = Json::object()) {
        return run_script(w, "return await window.__FERRY_LANE__.invoke(" + Json(command).dump() + ", " + args.dump() +
                                 ").then(v => ['ok', v === undefined ? null : v], e => ['err', typeof e === 'string' ? e : String(e)]);");
    }
};

TEST_F(RealShell, MainWindowShowsTheEmbeddedInterfaceAndKeepsAScreenshot) {
    bool loaded = false;
    auto main = open("main", &loaded);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->url(), "ferrylane://app/index.html");
    ASSERT_TRUE(shell->run_until([&] { return run_script(main, "return document.getElementById('root')?.dataset.screen ?? ''") == "main"; }, 10s));
    EXPECT_EQ(run_script(main, "return typeof window.__FERRY_LANE__"), "object");
    EXPECT_EQ(run_script(main, "return Object.keys(window.__FERRY_LANE__).filter(k => !k.startsWith('__')).sort().join(',')"),
              "app,dialog,event,http,invoke,label,notification,process,store,updater,window");
    EXPECT_EQ(invoke(main, "app.version"), Json::array({"ok", "1.0.1"}));

    const auto artefact = std::filesystem::path(FL_ARTEFACT_DIR) / "main-window.png";
    std::filesystem::create_directories(artefact.parent_path());
    bool shot = false;
    std::string saved = artefact.string();
    struct Shot {
        std::string path;
        bool* done;
    };
    auto* target = new Shot{saved, &shot};
    GList* toplevels = gtk_window_list_toplevels();
    WebKitWebView* web = nullptr;
    for (GList* it = toplevels; it; it = it->next) {
        auto* child = gtk_bin_get_child(GTK_BIN(it->data));
        if (child && WEBKIT_IS_WEB_VIEW(child) && std::string(gtk_window_get_title(GTK_WINDOW(it->data))) == "main")
            web = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(toplevels);
    ASSERT_NE(web, nullptr);
    webkit_web_view_get_snapshot(web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 [](GObject* source, GAsyncResult* result, gpointer data) {
                                     std::unique_ptr<Shot> s(static_cast<Shot*>(data));
                                     auto* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                                     if (surface) {
                                         cairo_surface_write_to_png(surface, s->path.c_str());
                                         cairo_surface_destroy(surface);
                                     }
                                     *s->done = true;
                                 },
                                 target);
    ASSERT_TRUE(shell->run_until([&] { return shot; }, 10s));
    EXPECT_GT(std::filesystem::file_size(artefact), 1000U);
}

TEST_F(RealShell, GrantMatrixByWindowLabel) {
    const std::vector<std::string> granted = {"finder-share", "finder-watch", "main", "status-bar", "tether-preview", "tether-stage"};
    std::map<std::string, std::shared_ptr<Window>> windows;
    for (const auto& label : granted) {
        bool loaded = false;
        windows[label] = open(label, &loaded);
    }
    bool loaded = false;
    auto signin = open("oauth-signin", &loaded);
    for (const auto& label : granted)
        EXPECT_EQ(invoke(windows[label], "transfer_board_snapshot"), Json::array({"ok", {{"active", Json::array()}}})) << label;
    EXPECT_EQ(handled, granted);
    EXPECT_EQ(invoke(signin, "transfer_board_snapshot"), Json::array({"err", "Command transfer_board_snapshot not allowed by ACL"}));
    EXPECT_EQ(invoke(signin, "store.load", {{"path", "x.json"}}), Json::array({"err", "Command store.load not allowed by ACL"}));
    EXPECT_EQ(invoke(windows["main"], "forward_oauth_message"), Json::array({"err", "Command forward_oauth_message not allowed by ACL"}));
    EXPECT_EQ(invoke(windows["main"], "no_such_command"), Json::array({"err", "Command no_such_command not found"}));
    EXPECT_EQ(invoke(windows["status-bar"], "process.exit"), Json::array({"err", "Command process.exit not allowed by ACL"}));
    EXPECT_EQ(invoke(windows["status-bar"], "window.set_title", {{"title", "x"}}), Json::array({"err", "Command window.set_title not allowed by ACL"}));
    EXPECT_EQ(invoke(windows["status-bar"], "window.hide"), Json::array({"ok", nullptr}));
    EXPECT_FALSE(windows["status-bar"]->is_visible());
    EXPECT_EQ(handled.size(), granted.size());  // no refused call reached the handler
}

TEST_F(RealShell, RemotePagesGetNoApiAndNoGrants) {
    RemotePage remote;
    bool loaded = false;
    auto main = open("main", &loaded);
    loaded = false;
    main->navigate(remote.url());
    ASSERT_TRUE(shell->run_until([&] { return loaded && main->url() == remote.url(); }, 20s));
    EXPECT_EQ(run_script(main, "return typeof window.__FERRY_LANE__"), "undefined");
    // A remote page can still reach the message handler; forge a call with a made-up secret.
    const auto forged = run_script(main, R"(
        const text = await window.webkit.messageHandlers.ferrylane.postMessage(
            JSON.stringify({id: 7, cmd: "transfer_board_snapshot", token: "guess", args: {}}));
        return JSON.parse(text);)");
    EXPECT_EQ(forged, (Json{{"ok", false}, {"value", "Command transfer_board_snapshot not allowed by ACL"}}));
    EXPECT_TRUE(handled.empty());
}

TEST_F(RealShell, PagesCannotTakeTheirWindowOffTheApp) {
    RemotePage remote;
    bool loaded = false;
    auto main = open("main", &loaded);
    const auto stays = [&](const std::string& target) {
        run_script(main, "window.__marker = 1; location.href = " + Json(target).dump() + "; return null;");
        // A refused navigation leaves the page as it was: its marker survives.
        shell->run_until([] { return false; }, 700ms);
        EXPECT_EQ(main->url(), "ferrylane://app/index.html") << target;
        EXPECT_EQ(run_script(main, "return window.__marker ?? 0"), 1) << target;
    };
    stays("file:///etc/hostname");  // what a dropped file does
    stays(remote.url());
    stays("data:text/html,<p>foreign</p>");
    EXPECT_TRUE(links.empty());
    stays("https://ferrylane.localhost/profile");
    EXPECT_EQ(links, std::vector<std::string>{"https://ferrylane.localhost/profile"});
    EXPECT_EQ(invoke(main, "window.create", {{"label", "stray"}, {"url", remote.url()}}),
              Json::array({"err", "Only pages of the app open in a window"}));
}

TEST_F(RealShell, EventsReachAWindowCreatedLaterAndTheStoreIsShared) {
    bool loaded = false;
    auto main = open("main", &loaded);
    loaded = false;
    auto stage = open("tether-stage", &loaded);
    run_script(stage, "window.seen = []; await window.__FERRY_LANE__.event.listen('tether-stage-image', e => window.seen.push(e.payload)); return null;");
    EXPECT_EQ(invoke(main, "event.emit", {{"event", "tether-stage-image"}, {"payload", {{"path", "/shots/1.jpg"}}}}), Json::array({"ok", nullptr}));
    ASSERT_TRUE(shell->run_until([&] { return run_script(stage, "return window.seen.length") == 1; }, 5s));
    EXPECT_EQ(run_script(stage, "return window.seen[0]"), (Json{{"path", "/shots/1.jpg"}}));

    shell->emit("watch-heartbeat", {{"at", 1}});  // from the back end
    run_script(main, "window.beats = 0; await window.__FERRY_LANE__.event.listen('watch-heartbeat', () => window.beats++); return null;");
    shell->emit("watch-heartbeat", {{"at", 2}});
    ASSERT_TRUE(shell->run_until([&] { return run_script(main, "return window.beats") == 1; }, 5s));

    EXPECT_EQ(run_script(main, "const s = await window.__FERRY_LANE__.store.load('settings.json'); await s.set('theme', 'dark'); await s.save(); return 1;"), 1);
    EXPECT_EQ(run_script(stage, "const s = await window.__FERRY_LANE__.store.load('settings.json'); return await s.get('theme');"), "dark");
    EXPECT_TRUE(std::filesystem::exists(folder / "settings.json"));
}

TEST_F(RealShell, AskAnswersWhetherTheFirstButtonWasChosen) {
    bool loaded = false;
    auto stage = open("tether-stage", &loaded);
    dialogs->answer_message("Yes");
    EXPECT_EQ(run_script(stage, "return await window.__FERRY_LANE__.dialog.ask('Replace the photo?')"), true);
    dialogs->answer_message("Later");
    EXPECT_EQ(run_script(stage, "return await window.__FERRY_LANE__.dialog.ask('Update?', {title: 'Update available', okLabel: 'Install', cancelLabel: 'Later'})"), false);
    // Judged by their texts: once in ten loaded runs the page had shown three boxes of its own by now.
    std::map<std::string, std::vector<std::string>> buttons;
    std::string shown;
    for (const auto& message : dialogs->messages()) {
        buttons[message.text] = message.buttons;
        shown += " [" + message.title + ": " + message.text + "]";
    }
    EXPECT_EQ(buttons["Replace the photo?"], (std::vector<std::string>{"Yes", "No"})) << shown;
    EXPECT_EQ(buttons["Update?"], (std::vector<std::string>{"Install", "Later"})) << shown;
}

TEST_F(RealShell, NotificationsReachTheSessionsNotificationService) {
    ASSERT_TRUE(daemon->running()) << "no session bus: run under dbus-run-session";
    bool loaded = false;
    auto main = open("main", &loaded);
    EXPECT_EQ(run_script(main, "return await window.__FERRY_LANE__.notification.isPermissionGranted()"), true);
    EXPECT_EQ(invoke(main, "notification.notify", {{"options", {{"title", "Update ready"}, {"body", "Ferry Lane 1.0.2"}}}}),
              Json::array({"ok", nullptr}));
    // The page's standard notification object takes the same road.
    run_script(main, "new Notification('Upload finished', {body: '3 files'}); return null;");
    ASSERT_TRUE(shell->run_until([&] { return daemon->shown().size() == 2; }, 5s));
    EXPECT_EQ(daemon->shown()[0], (std::pair<std::string, std::string>{"Update ready", "Ferry Lane 1.0.2"}));
    EXPECT_EQ(daemon->shown()[1], (std::pair<std::string, std::string>{"Upload finished", "3 files"}));
}

TEST_F(RealShell, HiddenWindowsKeepTheirTimersAtFullPace) {
    WindowOptions options;
    options.label = "status-bar";
    options.visible = false;
    options.focused = false;
    options.decorations = false;
    options.always_on_top = true;
    options.resizable = false;
    options.inner_size = {340, 520};
    options.start_scripts = {"window.__statusBar = true;"};
    bool loaded = false;
    options.on_page_load = [&](const std::string&, PageLoad stage) { loaded = loaded || stage == PageLoad::Finished; };
    auto made = shell->create_window(options);
    ASSERT_TRUE(made);
    ASSERT_TRUE(shell->run_until([&] { return loaded; }, 20s));
    auto bar = *made;
    EXPECT_FALSE(bar->is_visible());
    EXPECT_TRUE(shell->run_until(
        [&] {
            return run_script(bar, "return window.__statusBar === true && document.getElementById('root')?.dataset.screen") ==
                   "status-bar";
        },
        10s));
    run_script(bar, "window.ticks = 0; setInterval(() => window.ticks++, 100); return null;");
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    shell->run_until([&] { return std::chrono::steady_clock::now() > until; }, 3s);
    const auto ticks = run_script(bar, "return window.ticks").get<int>();
    EXPECT_GE(ticks, 10) << "a hidden window's timers were throttled";
}

// The http plug-in waits for reply heads on the loop through these watches.
TEST_F(RealShell, SocketWatchesRunOnceOnTheMainThreadAndDieWithTheShell) {
    int ready[2];
    int quiet[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(quiet), 0);
    std::vector<std::pair<std::string, bool>> calls;
    const auto main_thread = std::this_thread::get_id();
    const auto record = [&](std::string name) {
        return [&, name](bool readable) {
            EXPECT_EQ(std::this_thread::get_id(), main_thread);
            calls.emplace_back(name, readable);
        };
    };
    ASSERT_TRUE(shell->when_readable(ready[0], 10s, record("ready")));
    ASSERT_TRUE(shell->when_readable(quiet[0], 100ms, record("quiet")));
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell->run_until([&] { return calls.size() == 2; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    // The bytes are still unread: a watch that has run does not run again.
    shell->run_until([] { return false; }, 200ms);
    const std::vector<std::pair<std::string, bool>> expected{{"ready", true}, {"quiet", false}};
    EXPECT_EQ(calls, expected);

    // A watch still waiting when the shell goes is dropped, not run.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> alive = held;
    ASSERT_TRUE(shell->when_readable(quiet[0], 10s, [held = std::move(held), &calls](bool) { calls.emplace_back("late", false); }));
    shell.reset();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(calls.size(), 2U);
    for (int fd : {ready[0], ready[1], quiet[0], quiet[1]}) ::close(fd);
}

TEST_F(RealShell, TrayIconTakesItsMenuAndTooltip) {
    TrayOptions options;
    options.id = "main-tray";
    options.tooltip = "Ferry Lane";
    options.menu = {{"open", "Open Ferry Lane"}, {"", ""}, {"quit", "Quit Ferry Lane"}};
    auto tray = shell->create_tray(options);
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_FALSE(shell->create_tray(options));
    const auto first = gtk::shown_tray(**tray);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tooltip, "Ferry Lane");
    EXPECT_EQ(first->menu, (std::vector<std::string>{"Open Ferry Lane", "", "Quit Ferry Lane"}));
    (*tray)->set_tooltip("Ferry Lane \u2014 2 transfers");
    (*tray)->set_menu({{"quit", "Quit Ferry Lane"}});
    const auto changed = gtk::shown_tray(**tray);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->tooltip, "Ferry Lane \u2014 2 transfers");
    EXPECT_EQ(changed->menu, std::vector<std::string>{"Quit Ferry Lane"});
    EXPECT_EQ(shell->tray("main-tray"), *tray);
    shell->run_until([] { return false; }, 100ms);  // a bare X server has no tray to embed in
}

TEST_F(RealShell, ClosingAWindowReportsItAndFreesTheLabel) {
    // Shared with the handler: the window made last is destroyed with the shell, after this
    // test body has returned.
    auto events = std::make_shared<std::vector<WindowEvent>>();
    auto& seen = *events;
    WindowOptions options;
    options.label = "finder-share";
    options.on_window_event = [events](WindowEvent e) { events->push_back(e); };
    ASSERT_TRUE(shell->create_window(options));
    EXPECT_FALSE(shell->create_window(options));
    shell->window("finder-share")->close();
    ASSERT_TRUE(shell->run_until([&] { return shell->window("finder-share") == nullptr; }, 5s));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), WindowEvent::Destroyed);
    EXPECT_NE(std::find(seen.begin(), seen.end(), WindowEvent::CloseRequested), seen.end());
    EXPECT_TRUE(shell->create_window(options));
}

TEST_F(RealShell, FilesDraggedInFromAnotherWindowReachThePageWithPathsAndPosition) {
    bool loaded = false;
    auto main = open("main", &loaded);
    ASSERT_TRUE(main);
    main->set_position({20, 20});
    FileDragSource source("file:///tmp/Shoot%20one/a%20b.jpg\r\nhttps://example.test/c.jpg\r\nfile:///tmp/d.heic\r\n", 800, 60);
    shell->run_until([] { return false; }, 500ms);
    run_script(main, "window.drags = []; await window.__FERRY_LANE__.event.listen('window-file-drag', e => window.drags.push(e.payload)); return null;");
    const std::vector<std::string> press{"mousemove", "860", "120", "sleep", "0.3", "mousedown", "1", "sleep", "0.2",
                                         "mousemove", "850", "125", "sleep", "0.2", "mousemove", "600", "200", "sleep", "0.3",
                                         "mousemove", "300", "200", "sleep", "0.3", "mousemove", "310", "210", "sleep", "0.4"};
    const auto types = [&] { return run_script(main, "return window.drags.map(d => d.type).filter((t, i, all) => t !== 'over' || all[i - 1] !== 'over')"); };

    // Into the window and out again, let go over the source: the page sees it leave.
    auto out = press;
    out.insert(out.end(), {"mousemove", "850", "120", "sleep", "0.4", "mouseup", "1"});
    bool moved = false;
    drag_pointer(out, &moved);
    ASSERT_TRUE(shell->run_until([&] { return moved; }, 20s));
    ASSERT_TRUE(shell->run_until([&] { return types() == Json{"enter", "over", "leave"}; }, 5s)) << types();
    EXPECT_EQ(run_script(main, "return window.drags[0].paths"), (Json{"/tmp/Shoot one/a b.jpg", "/tmp/d.heic"}));

    // Let go over the window: a drop where the pointer is, in device pixels of the web view.
    run_script(main, "window.drags = []; return null;");
    shell->run_until([] { return false; }, 1500ms);  // the refused drag's icon slides back first
    auto in = press;
    in.insert(in.end(), {"mouseup", "1"});
    moved = false;
    drag_pointer(in, &moved);
    ASSERT_TRUE(shell->run_until([&] { return moved; }, 20s));
    ASSERT_TRUE(shell->run_until([&] { return types() == Json{"enter", "over", "drop"}; }, 5s)) << types();
    const auto drop = run_script(main, "return window.drags[window.drags.length - 1]");
    const int scale = static_cast<int>(main->scale_factor());
    EXPECT_EQ(drop, (Json{{"type", "drop"}, {"paths", {"/tmp/Shoot one/a b.jpg", "/tmp/d.heic"}}, {"x", 290 * scale}, {"y", 190 * scale}}));
    // The page's own drag and drop never saw the files: a dropped file would have opened in it.
    EXPECT_EQ(main->url(), "ferrylane://app/index.html");
}

}  // namespace
}  // namespace fl::shell
