/*
 * Puts an icon in the desktop's status area, with a tooltip, a popup menu and click reports.
 * make_status_icon() constructs the tray and then calls build(), which creates the GTK icon, feeds
 * it the stored options through the same setters that later changes use, and shows it. The setters
 * write the options first, so the picture can be drawn again from them when the theme changes.
 * Clicks and menu picks travel from GTK signals back to the callbacks in the options.
 */
#include "shell/gtk/gtk_tray.hpp"
#include "shell/tray_template.hpp"

#include <gtk/gtk.h>

// GtkStatusIcon is deprecated in GTK3 but is the one tray API that reports the icon's geometry.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace fl::shell::gtk {
namespace {

// The theme's text colour, which a template icon is drawn in (light on a dark theme).
InkColour theme_ink() {
    // A label inside a window: alone, a label has no colour to inherit from the theme.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_container_add(GTK_CONTAINER(window), label);
    GdkRGBA colour{};
    gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &colour);
    // The window owns the label, so destroying it releases both.
    gtk_widget_destroy(window);
    // Clamps to 0..1 and rounds to the nearest byte: 0.2 becomes 51.5 and is cut to 51, 0.5
    // becomes 128.
    const auto byte = [](double v) { return static_cast<std::uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5); };
    return {byte(colour.red), byte(colour.green), byte(colour.blue)};
}

// The signal handlers carry a plain pointer to this object, so it must disconnect from whatever
// outlives it.
class StatusIconTray final : public Tray {
public:
    explicit StatusIconTray(TrayOptions options) : options_(std::move(options)) {}
    ~StatusIconTray() override {
        if (menu_) gtk_widget_destroy(menu_);
        if (icon_) g_object_unref(icon_);
        // The settings object is shared by the whole process and outlives the tray; a handler left
        // on it would run on a destroyed object at the next theme change.
        g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    }

    void build() {
        icon_ = gtk_status_icon_new();
        if (options_.template_image) {
            // A change of appearance draws the template again in the new theme's ink.
            auto retint = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                auto* tray = static_cast<StatusIconTray*>(self);
                // The stored pixels are passed by value, so set_image() moves a copy back in. They
                // stay untinted, which lets a new ink start from the original picture.
                tray->set_image(tray->options_.rgba, tray->options_.edge);
            });
            g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme", retint, this);
            g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", retint, this);
        }
        set_image(options_.rgba, options_.edge);
        gtk_status_icon_set_tooltip_text(icon_, options_.tooltip.c_str());
        set_menu(options_.menu);
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* e, gpointer self) -> gboolean {
                             static_cast<StatusIconTray*>(self)->clicked(e);
                             return TRUE;
                         }), this);
        gtk_status_icon_set_visible(icon_, TRUE);
    }

    const std::string& id() const override { return options_.id; }

    void set_menu(std::vector<TrayMenuItem> items) override {
        options_.menu = std::move(items);
        // The menu is rebuilt whole: destroying the old widget takes its items and their handlers
        // with it.
        if (menu_) gtk_widget_destroy(menu_);
        menu_ = gtk_menu_new();
        for (const auto& item : options_.menu) {
            // An empty id marks a separator, which gets no stored id and no handler.
            GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            if (!item.id.empty()) {
                // The widget owns its copy of the id and frees it when it goes, so the handler
                // does not depend on the item vector.
                g_object_set_data_full(G_OBJECT(widget), "fl-id", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer self) {
                                     auto* tray = static_cast<StatusIconTray*>(self);
                                     const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "fl-id"));
                                     if (tray->options_.on_menu && id) tray->options_.on_menu(id);
                                 }), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
        }
        gtk_widget_show_all(menu_);
    }

    void set_tooltip(const std::string& text) override {
        options_.tooltip = text;
        if (icon_) gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    }

    void set_image(std::vector<std::uint8_t> rgba, int edge) override {
        options_.rgba = std::move(rgba);
        options_.edge = edge;
        // Four bytes a pixel: an edge of 16 needs 1024 bytes. A wrong size leaves the shown
        // picture as it was, though the options already hold the new data.
        if (!icon_ || options_.rgba.size() != static_cast<std::size_t>(edge * edge * 4)) return;
        const auto shown = options_.template_image ? template_image(options_.rgba, theme_ink()) : options_.rgba;
        // g_bytes_new copies the pixels, so they need not outlive this call. The pixbuf holds the
        // bytes and the icon holds the pixbuf, so both local references are dropped below.
        auto* bytes = g_bytes_new(shown.data(), shown.size());
        auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, edge, edge, edge * 4);
        gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }

    std::optional<Rect> rect() const override {
        GdkRectangle area;
        GdkScreen* screen = nullptr;
        if (!icon_ || !gtk_status_icon_get_geometry(icon_, &screen, &area, nullptr)) return std::nullopt;
        return Rect{{area.x, area.y}, {area.width, area.height}};
    }

    ShownTray shown() const {
        ShownTray out;
        if (icon_) {
            gchar* text = gtk_status_icon_get_tooltip_text(icon_);
            if (text) out.tooltip = text;
            g_free(text);
        }
        if (!menu_) return out;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
        for (GList* child = children; child; child = child->next) {
            auto* item = static_cast<GtkWidget*>(child->data);
            const gchar* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? nullptr : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            out.menu.emplace_back(label ? label : "");
        }
        // The list is ours to free; the items in it still belong to the menu.
        g_list_free(children);
        return out;
    }

private:
    void clicked(GdkEventButton* event) {
        // Button 3 is the right button; the others, the middle one included, count as left.
        const auto button = event->button == 3 ? TrayClick::Right : TrayClick::Left;
        const bool menu = button == TrayClick::Right || options_.menu_on_left_click;
        if (menu && menu_) gtk_menu_popup_at_pointer(GTK_MENU(menu_), reinterpret_cast<GdkEvent*>(event));
        // The callback hears of the click even when the menu has opened, and gets a default
        // rectangle when GTK cannot tell the icon's place.
        if (options_.on_click) options_.on_click(button, rect().value_or(Rect{}));
    }

    TrayOptions options_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

}  // namespace

std::optional<ShownTray> shown_tray(const Tray& tray) {
    const auto* icon = dynamic_cast<const StatusIconTray*>(&tray);
    if (!icon) return std::nullopt;
    return icon->shown();
}

std::expected<std::shared_ptr<Tray>, std::string> make_status_icon(TrayOptions options) {
    auto tray = std::make_shared<StatusIconTray>(std::move(options));
    tray->build();
    return tray;
}

}  // namespace fl::shell::gtk
