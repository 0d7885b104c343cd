// Native windows: creation from the window configuration, and the window signals raised as
// window events.
#include <cmath>
#include <string>
#include <vector>

#include "base/timeline.hpp"
#include "host/window/color_scheme.hpp"
#include "host/window/core/window_geometry.hpp"
#include "host/window/host_records.hpp"

namespace orm::host {

namespace {

gboolean on_window_delete(GtkWidget* widget, GdkEvent*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    bool prevent = false;
    record->host->raise_window_event(WindowEvent{record->label, window_event::CloseRequested{}},
                                     prevent);
    if (!prevent) gtk_widget_destroy(widget);
    return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    Host::Impl* host = record->host;
    const std::string label = record->label;
    auto owned = std::move(host->windows.find(label)->second);
    host->windows.erase(label);
    host->emit_window_event(label, window_event::Destroyed{});
    if (host->windows.empty()) host->delegate.all_windows_destroyed();
}

gboolean on_window_configure(GtkWidget* widget, GdkEventConfigure*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    const int scale = gtk_widget_get_scale_factor(widget);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (width != record->last_width || height != record->last_height) {
        record->last_width = width;
        record->last_height = height;
        record->host->emit_window_event(record->label,
                                        window_event::Resized{{width * scale, height * scale}});
    }
    if (x != record->last_x || y != record->last_y) {
        record->last_x = x;
        record->last_y = y;
        record->host->emit_window_event(record->label, window_event::Moved{{x * scale, y * scale}});
    }
    return FALSE;
}

gboolean on_window_focus(GtkWidget*, GdkEventFocus* event, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    record->host->emit_window_event(record->label, window_event::Focused{event->in != 0});
    return FALSE;
}

void on_window_scale(GObject* object, GParamSpec*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    if (scale == record->last_scale) return;
    record->last_scale = scale;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(object), &width, &height);
    record->host->emit_window_event(
        record->label,
        window_event::ScaleFactorChanged{double(scale), {width * scale, height * scale}});
}

// The theme name and the application's dark preference decide what windows show; every window
// hears a change, and web views still waiting for their first page take its colour.
void on_theme_changed(GObject* settings, GParamSpec* pspec, gpointer user_data) {
    const std::string_view property = pspec ? pspec->name : "";
    if (property != "gtk-theme-name" && property != "gtk-application-prefer-dark-theme") return;
    auto* host = static_cast<Host::Impl*>(user_data);
    const bool dark = shows_dark_theme(GTK_SETTINGS(settings));
    for (const auto& [label, webview] : host->webviews) {
        if (!webview->committed_once) set_waiting_colour(webview->view, dark);
    }
    std::vector<std::string> labels;
    for (const auto& [label, record] : host->windows) labels.push_back(label);
    for (const auto& label : labels)
        host->emit_window_event(label, window_event::ThemeChanged{dark});
}

GdkPixbuf* icon_pixbuf(const RgbaImage& icon) {
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     static_cast<int>(icon.width), static_cast<int>(icon.height),
                                     static_cast<int>(icon.width * 4));
}

}  // namespace

void Host::Impl::connect_window_signals(WindowRecord& record) {
    g_signal_connect(record.window, "delete-event", G_CALLBACK(on_window_delete), &record);
    g_signal_connect(record.window, "destroy", G_CALLBACK(on_window_destroy), &record);
    g_signal_connect(record.window, "configure-event", G_CALLBACK(on_window_configure), &record);
    g_signal_connect(record.window, "focus-in-event", G_CALLBACK(on_window_focus), &record);
    g_signal_connect(record.window, "focus-out-event", G_CALLBACK(on_window_focus), &record);
    g_signal_connect(record.window, "notify::scale-factor", G_CALLBACK(on_window_scale), &record);
}

Status Host::create_window(const WindowConfig& config, const RgbaImage& icon,
                           WebviewAttributes webview) {
    auto record = std::make_unique<WindowRecord>();
    record->host = impl_.get();
    record->label = config.label;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    record->window = window;
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
    gtk_window_set_accept_focus(gtk_window, config.focusable);

    const SizeConstraints constraints{config.min_width, config.min_height, config.max_width,
                                      config.max_height};
    const LogicalSize size = clamp_size({config.width, config.height}, constraints);
    gtk_window_set_default_size(gtk_window, static_cast<int>(std::lround(size.width)),
                                static_cast<int>(std::lround(size.height)));
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
        geometry.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(std::lround(config.max_width.value_or(G_MAXSHORT)));
        geometry.max_height = static_cast<int>(std::lround(config.max_height.value_or(G_MAXSHORT)));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));

    if (!icon.rgba.empty()) {
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(icon_pixbuf(icon));
        gtk_window_set_icon(gtk_window, pixbuf.get());
    }

    if (config.x && config.y) {
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    } else if (config.center) {
        GdkDisplay* display = gdk_display_get_default();
        if (GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            const LogicalPoint position = center_in_work_area(
                {config.width, config.height}, constraints,
                {double(area.x), double(area.y), double(area.width), double(area.height)},
                gdk_monitor_get_scale_factor(monitor));
            gtk_window_move(gtk_window, static_cast<int>(std::lround(position.x)),
                            static_cast<int>(std::lround(position.y)));
        }
    }

    record->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), record->box);
    gtk_widget_show(record->box);

    if (!impl_->theme_handler) {
        // Before the first web view, whose colour before its first page follows it.
        follow_desktop_color_scheme();
        if (GtkSettings* settings = gtk_settings_get_default()) {
            impl_->theme_handler =
                g_signal_connect(settings, "notify", G_CALLBACK(on_theme_changed), impl_.get());
        }
    }

    WindowRecord& r = *record;
    impl_->windows.emplace(config.label, std::move(record));
    impl_->connect_window_signals(r);
    impl_->delegate.window_created(config.label);
    if (impl_->events) impl_->events->window_created(config.label);

    timeline::mark("window");
    if (auto status = impl_->create_webview(r, std::move(webview)); !status) {
        gtk_widget_destroy(window);
        return status;
    }

    if (config.maximized) gtk_window_maximize(gtk_window);
    if (config.fullscreen) gtk_window_fullscreen(gtk_window);
    if (config.visible) {
        gtk_widget_show(window);
        timeline::mark("shown");
        if (config.focus) gtk_window_present(gtk_window);
    }
    return {};
}

}  // namespace orm::host
