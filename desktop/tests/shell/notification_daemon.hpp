/*
 * Claims the notification name on the session bus and answers its method calls from a private main
 * loop. The constructor starts the serving thread and blocks until serve() has either obtained the
 * name or failed, so running() gives a real answer as soon as the object exists. Each Notify call
 * adds its summary and body to a list, which shown() copies out under the mutex. The destructor
 * stops the loop and joins the thread before it releases the loop.
 */
#pragma once
// A stand-in for the desktop's notification service on the session bus (the test runs under
// dbus-run-session), recording what it was asked to show. It serves on a thread of its own
// because libnotify calls it synchronously from the main thread.
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fl::shell::testing {

class NotificationDaemon {
public:
    // Members are built in the order of their declaration, so context_ has to stay declared before
    // loop_, which is made from it.
    NotificationDaemon() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        // Started in the body because thread_ is declared first, while serve() uses the mutex, the
        // state and the loop, which are built after it.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        // The predicate also covers a serve() that finished before this wait began, when no
        // further wakeup would come.
        ready_.wait(lock, [&] { return state_ != State::Starting; });
    }
    ~NotificationDaemon() {
        // The quit cannot come too early: the name callbacks that release the constructor are
        // dispatched by the running loop, and without a bus connection the loop is not entered at
        // all.
        g_main_loop_quit(loop_);  // thread-safe; a loop that never ran stays stopped
        thread_.join();
        g_main_loop_unref(loop_);
    }
    // Reads the atomic without taking the mutex. It is false when another service already holds
    // the name, because GDBus then calls the name-lost callback.
    bool running() const { return state_ == State::Owned; }
    std::vector<std::pair<std::string, std::string>> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    enum class State { Starting, Owned, Failed };

    // GDBus checks incoming arguments against these signatures before it invokes call(), which is
    // why the handler can unpack them by position.
    static constexpr const char* interface_xml = R"(<node><interface name="org.freedesktop.Notifications">
      <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
    </interface></node>)";

    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationDaemon*>(data);
        const std::string name = method;
        if (name == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            // Arguments 3 and 4, counted from zero, are the summary and the body. The & borrows
            // the strings from params without copying; emplace_back makes the copies that outlast
            // the call.
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            std::lock_guard lock(self->mutex_);
            self->shown_.emplace_back(summary, body);
            // The size after appending serves as the id, so the first notification gets 1 and the
            // second 2. It is read while the lock is still held.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
        } else if (name == "GetCapabilities") {
            // The nullptr is needed, as the ^as format reads strings until it meets one.
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "ferrylane", "1", "1.2"));
        } else {
            // CloseNotification ends up here; it has no out arguments, so the reply is empty.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // The state changes under the mutex although it is atomic; otherwise the constructor could
    // test its predicate, miss the notification and then sleep for good.
    void finish(State state) {
        std::lock_guard lock(mutex_);
        state_ = state;
        ready_.notify_all();
    }

    void serve() {
        // Has to come before the registration and the name request: GDBus delivers their callbacks
        // to the context that is the thread's default at that moment. Without it they would go to
        // the main thread's context, which is not running while the constructor waits.
        g_main_context_push_thread_default(context_);
        auto* context = context_;
        // A connection of our own: the shared one belongs to the code under test.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        auto* bus = address ? g_dbus_connection_new_for_address_sync(
                                  address,
                                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                  nullptr, nullptr, nullptr)
                            : nullptr;
        g_free(address);
        if (!bus) {
            finish(State::Failed);
        } else {
            auto* info = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
            static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
            // Registered before the name is requested, so a client that finds the name also finds
            // the object.
            const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                                   info->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            const guint owner = g_bus_own_name_on_connection(
                bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<NotificationDaemon*>(self)->finish(State::Owned); },
                +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<NotificationDaemon*>(self)->finish(State::Failed); },
                this, nullptr);
            g_main_loop_run(loop_);
            // Taken down in reverse order: the name goes first, then the object, then the
            // connection that carried both.
            g_bus_unown_name(owner);
            g_dbus_connection_unregister_object(bus, object);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::atomic<State> state_{State::Starting};
    GMainContext* context_;  // released by serve()
    GMainLoop* loop_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace fl::shell::testing
