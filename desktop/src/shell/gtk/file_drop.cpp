#include "shell/gtk/file_drop.hpp"

#include "shell/gtk/uri_list.hpp"

#include <string_view>

namespace fl::shell::gtk {
namespace {

constexpr std::string_view uri_list_type = "text/uri-list";

// One drag at a time is over a view; its context pointer tells our drag from WebKit's own.
struct DropTarget {
    explicit DropTarget(FileDragReport r) : report(std::move(r)) {}
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;
    FileDragReport report;
    GdkDragContext* drag = nullptr;
    bool have_paths = false;
    bool entered = false;
    bool dropping = false;
    guint leave_check = 0;
    std::vector<std::string> paths;
    int x = 0;
    int y = 0;

    ~DropTarget() {
        if (leave_check) g_source_remove(leave_check);
    }
    void reset() {
        if (leave_check) g_source_remove(leave_check);
        leave_check = 0;
        drag = nullptr;
        have_paths = entered = dropping = false;
        paths.clear();
    }
    void place(GtkWidget* widget, gint wx, gint wy) {
        const int scale = gtk_widget_get_scale_factor(widget);
        x = wx * scale;
        y = wy * scale;
    }
    void finish_drop(GdkDragContext* context, guint time) {
        const bool taken = !paths.empty();
        if (taken) report(FileDragStep::Drop, paths, x, y);
        gtk_drag_finish(context, taken, FALSE, time);
        reset();
    }
};

bool offers_files_from_outside(GdkDragContext* context) {
    // A drag from one of our own pages carries links and images as URIs too: the page keeps it.
    if (GtkWidget* source = gtk_drag_get_source_widget(context); source && WEBKIT_IS_WEB_VIEW(source)) return false;
    const GdkAtom wanted = gdk_atom_intern_static_string(uri_list_type.data());
    for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next)
        if (GDK_POINTER_TO_ATOM(it->data) == wanted) return true;
    return false;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.drag) {
        if (!offers_files_from_outside(context)) return FALSE;
        // A drag whose leave has not been reported yet ends before the next one begins.
        if (target.entered && !target.dropping) target.report(FileDragStep::Leave, target.paths, target.x, target.y);
        target.reset();
        target.drag = context;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_type.data()), time);
    }
    // Back over the view after a leave that has not been reported yet: the drag goes on.
    if (target.leave_check) {
        g_source_remove(target.leave_check);
        target.leave_check = 0;
    }
    target.place(widget, x, y);
    if (target.entered) target.report(FileDragStep::Over, target.paths, target.x, target.y);
    const bool refused = target.have_paths && target.paths.empty();
    gdk_drag_status(context, refused ? static_cast<GdkDragAction>(0) : GDK_ACTION_COPY, time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.drag) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    if (bytes && length > 0)
        target.paths = local_paths_from_uri_list({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)});
    target.have_paths = true;
    if (target.dropping) return target.finish_drop(context, time);
    if (target.paths.empty()) return;
    target.entered = true;
    target.report(FileDragStep::Enter, target.paths, target.x, target.y);
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.drag) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (target.leave_check) return;
    target.leave_check = g_idle_add(
        [](gpointer self) -> gboolean {
            auto& t = *static_cast<DropTarget*>(self);
            t.leave_check = 0;
            if (t.dropping) return G_SOURCE_REMOVE;
            if (t.entered) t.report(FileDragStep::Leave, t.paths, t.x, t.y);
            t.reset();
            return G_SOURCE_REMOVE;
        },
        &target);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    if (context != target.drag) return FALSE;
    target.dropping = true;
    target.place(widget, x, y);
    // The paths may still be on their way: the data handler then finishes the drop.
    if (target.have_paths) target.finish_drop(context, time);
    return TRUE;
}

}  // namespace

void attach_file_drop_target(WebKitWebView* view, FileDragReport report) {
    auto* target = new DropTarget(std::move(report));
    g_object_set_data_full(G_OBJECT(view), "fl-file-drop-target", target, [](gpointer data) { delete static_cast<DropTarget*>(data); });
    // Connected before WebKit's class handlers run: answering TRUE (or stopping the emission)
    // keeps an outside file drag from the page.
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), target);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), target);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), target);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), target);
}

}  // namespace fl::shell::gtk
