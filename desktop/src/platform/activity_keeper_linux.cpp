// Linux: a "sleep:idle" block inhibitor from logind, held as the descriptor it hands out.
#include "platform/activity_keeper.hpp"
#include "platform/unique_fd.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>

namespace fl::platform {

namespace {

// Logind keeps the inhibitor until the descriptor is closed, so destroying this object is what
// lets the machine sleep again.
class InhibitorLock final : public HeldActivity {
public:
    explicit InhibitorLock(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

class LogindKeeper final : public ActivityKeeper {
public:
    std::unique_ptr<HeldActivity> begin_activity(std::string_view reason) override {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (bus == nullptr) {
            g_clear_error(&error);
            return nullptr;  // no system bus: nothing to hold, as on a headless machine
        }
        const std::string why{reason};
        GUnixFDList* fds = nullptr;
        // Blocks the calling thread for up to 2000 ms waiting for the reply. The call takes over
        // the floating argument variant, so it needs no release here.
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "sleep:idle", "Ferry Lane Desktop", why.c_str(), "block"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &error);
        g_object_unref(bus);
        if (reply == nullptr) {
            g_clear_error(&error);
            return nullptr;
        }
        // The "h" in the reply is an index into the descriptor list that came with it, not a
        // descriptor itself.
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // g_unix_fd_list_get returns a duplicate that the caller owns, so the list can be released
        // right after. A missing list or a failed lookup gives -1, and then no activity is
        // reported.
        UniqueFd fd{fds != nullptr ? g_unix_fd_list_get(fds, index, nullptr) : -1};
        if (fds != nullptr) g_object_unref(fds);
        if (!fd) return nullptr;
        return std::make_unique<InhibitorLock>(std::move(fd));
    }
};

}  // namespace

std::unique_ptr<ActivityKeeper> make_system_activity_keeper() { return std::make_unique<LogindKeeper>(); }

}  // namespace fl::platform
