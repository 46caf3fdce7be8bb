// The Linux desktop's equivalents: a GTK alert dialog, the freedesktop sound theme through
// PulseAudio's player, and xdg-open for links. Nothing stands in for app napping.
#include "app/detached_process.hpp"
#include "app/system_programs.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>

namespace fl::app {

namespace {

constexpr std::string_view kSoundFile = "/usr/share/sounds/freedesktop/stereo/message.oga";

class LinuxSystemPrograms final : public SystemPrograms {
public:
    void show_critical_alert(const std::string& text) override {
        // Fails when no display can be opened. The text then goes to stderr and the call returns
        // at once, as no one could dismiss a dialog.
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "Ferry Lane Desktop: %s\n", text.c_str());
            return;
        }
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                                   "%s", "Ferry Lane Desktop");
        // The parameter is a format string, so the text is passed through "%s"; a message such as
        // "100% full" would otherwise be read as containing a directive.
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "Ferry Lane Desktop");
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        // Runs a main loop of its own until the dialog is answered or closed, so it works before
        // the application's loop has started.
        gtk_dialog_run(GTK_DIALOG(dialog));
        // Taking the window off the screen needs event processing, so pending events are drained
        // afterwards; setup_app exits next and would not process them.
        gtk_widget_destroy(dialog);
        while (gtk_events_pending()) gtk_main_iteration();
    }

    void disable_app_nap(std::string_view) override {}

    std::optional<std::vector<std::string>> sound_player() override {
        std::error_code error;
        // With none returned, play_notification_sound stays silent.
        if (!std::filesystem::exists(kSoundFile, error) || error) return std::nullopt;
        return std::vector<std::string>{"paplay", std::string{kSoundFile}};
    }

    std::expected<void, std::string> open_url(const std::string& url) override {
        return spawn_and_forget({"xdg-open", url});
    }
};

}  // namespace

std::unique_ptr<SystemPrograms> make_system_programs() { return std::make_unique<LinuxSystemPrograms>(); }

}  // namespace fl::app
