/*
 * Shows message boxes, file pickers and desktop notifications. Both dialog methods run a nested
 * main loop until the user answers, so the caller is held up while other events and queued work
 * still run, and `done` is called once before they return. The request must therefore stay alive
 * and unchanged for the whole wait. Notifications return their outcome directly and rely on the
 * library set-up that the object's constructor and destructor bracket.
 */
#include "shell/gtk/desktop_backends.hpp"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

namespace fl::shell::gtk {
namespace {

GtkMessageType message_type(plugins::MessageKind kind) {
    switch (kind) {
        case plugins::MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case plugins::MessageKind::Error: return GTK_MESSAGE_ERROR;
        case plugins::MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

}  // namespace

void GtkDialogs::message(const plugins::MessageRequest& request, std::function<void(std::optional<std::string>)> done) {
    // The text goes in through "%s" so that a percent sign in it, as in "50% done", is not read as
    // a format.
    auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(request.kind), GTK_BUTTONS_NONE, "%s",
                                          request.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    // Each button's response id is its index, which keeps it apart from GTK's own responses, all
    // negative.
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // With buttons "Yes" and "No", a click on "No" answers 1 and passes on "No"; closing the
    // window answers GTK_RESPONSE_DELETE_EVENT, which is -4, and passes on nothing.
    if (answer < 0 || static_cast<std::size_t>(answer) >= request.buttons.size()) return done(std::nullopt);
    done(request.buttons[static_cast<std::size_t>(answer)]);
}

void GtkDialogs::pick(const plugins::PickerRequest& request, std::function<void(std::vector<std::string>)> done) {
    // Save is tested first, so `directory` has no effect on a save request.
    const auto action = request.kind == plugins::PickerKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                        : request.directory                      ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto* chooser = gtk_file_chooser_native_new(request.title.c_str(), nullptr, action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple);
    if (!request.default_path.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), request.default_path.c_str());
    for (const auto& filter : request.filters) {
        // The chooser takes over the new filter, so it is not released here. An extension comes
        // without its dot: "jpg" becomes "*.jpg".
        auto* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
    }
    std::vector<std::string> paths;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // The caller owns both the list and its strings, so each path is copied and freed before
        // the list itself. Cancelling skips this and reports an empty vector.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
        for (GSList* it = files; it; it = it->next) {
            paths.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    g_object_unref(chooser);
    done(std::move(paths));
}

LibnotifyNotifications::LibnotifyNotifications(const std::string& app_name) { notify_init(app_name.c_str()); }

// libnotify's state belongs to the whole process, so this ends it for any other user in the
// program too.
LibnotifyNotifications::~LibnotifyNotifications() { notify_uninit(); }

std::expected<void, std::string> LibnotifyNotifications::show(const plugins::Notice& notice) {
    auto* note = notify_notification_new(notice.title.c_str(), notice.body.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(note, &error);
    g_object_unref(note);
    if (shown) return {};
    // The message is copied before the error that holds it is freed; the fixed text covers a
    // failure that set no error.
    std::string text = error ? error->message : "the notification service did not answer";
    if (error) g_error_free(error);
    return std::unexpected(text);
}

}  // namespace fl::shell::gtk
