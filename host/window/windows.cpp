// SPDX-License-Identifier: Apache-2.0
// Native windows: creation from the window configuration, and the window signals raised as
// window events.
#include <cmath>
#include <string>
#include <vector>

#include "base/timeline.hpp"
#include "host/webview/color_scheme.hpp"
#include "host/window/core/window_geometry.hpp"
#include "host/window/host_impl.hpp"
#include "host/window/page_close.hpp"

namespace orm::host {

namespace {

// Builds windows and turns their GTK signals into window events. `create_window` puts the `Window`
// in the host's table and connects the handlers, which get that `Window` as their data and raise
// events through `Host::Impl`. A close request only asks; the "destroy" handler later takes the
// window out of the table, frees it and reports it. Theme changes come from one handler on the GTK
// settings and go out to the open windows.
gboolean on_window_delete(GtkWidget* widget, GdkEvent*, gpointer user_data) {
    auto* record = static_cast<Window*>(user_data);
    bool prevent = false;
    record->host().raise_window_event(WindowEvent{record->label(), window_event::CloseRequested{}},
                                      prevent);
    // TRUE keeps GTK from destroying the window itself, which is its default answer to
    // "delete-event". The same value ends an allowed close, because the pages may still have to
    // answer.
    if (prevent) return TRUE;
    // By the window's own list: a view may sit inside an overlay rather than in the box itself.
    std::vector<WebKitWebView*> views;
    for (const auto& label : record->webviews()) {
        if (WebView* webview = record->host().webviews().find_webview(label))
            views.push_back(webview->view());
    }
    // With no views, or with a hung web process, this destroys the window at once and frees
    // `record`, so nothing may use it afterwards.
    close_window_asking_pages(widget, views);
    return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer user_data) {
    auto* record = static_cast<Window*>(user_data);
    // The host and the label are fetched first because the table gives up the window next. `owned`
    // keeps it alive until the handler returns, while listeners of Destroyed already find the
    // table without it.
    Host::Impl* host = &record->host();
    const std::string label = record->label();
    auto owned = host->take_window(label);
    host->emit_window_event(label, window_event::Destroyed{});
    // With two windows open, destroying the first leaves one in the table and reports nothing
    // here; destroying the second does.
    if (host->no_windows()) host->delegate().all_windows_destroyed();
}

gboolean on_window_configure(GtkWidget* widget, GdkEventConfigure*, gpointer user_data) {
    auto* record = static_cast<Window*>(user_data);
    const int scale = gtk_widget_get_scale_factor(widget);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    // GTK sizes are in logical pixels and events carry physical ones: 800 by 600 at scale 2 goes
    // out as 1600 by 1200. The comparison uses the logical values, so a change of scale alone
    // raises no Resized here; `on_window_scale` reports it with the new size.
    if (record->size_changed(width, height)) {
        record->host().emit_window_event(record->label(),
                                         window_event::Resized{{width * scale, height * scale}});
    }
    if (record->position_changed(x, y)) {
        record->host().emit_window_event(record->label(),
                                         window_event::Moved{{x * scale, y * scale}});
    }
    return FALSE;
}

gboolean on_window_focus(GtkWidget*, GdkEventFocus* event, gpointer user_data) {
    auto* record = static_cast<Window*>(user_data);
    // Serves both focus signals; `in` is nonzero when the focus arrives and zero when it leaves.
    record->host().emit_window_event(record->label(), window_event::Focused{event->in != 0});
    return FALSE;
}

void on_window_scale(GObject* object, GParamSpec*, gpointer user_data) {
    auto* record = static_cast<Window*>(user_data);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    if (!record->scale_changed(scale)) return;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(object), &width, &height);
    record->host().emit_window_event(
        record->label(),
        window_event::ScaleFactorChanged{double(scale), {width * scale, height * scale}});
}

// The theme name and the application's dark preference decide what windows show; every window
// hears a change.
void on_theme_changed(GObject* settings, GParamSpec* pspec, gpointer user_data) {
    // The handler is connected to plain "notify", so it hears changes of every GTK setting and has
    // to pick out the two that matter.
    const std::string_view property = pspec ? pspec->name : "";
    if (property != "gtk-theme-name" && property != "gtk-application-prefer-dark-theme") return;
    auto* host = static_cast<Host::Impl*>(user_data);
    const bool dark = shows_dark_theme(GTK_SETTINGS(settings));
    for (const auto& label : host->window_labels())
        host->emit_window_event(label, window_event::ThemeChanged{dark});
}

GdkPixbuf* icon_pixbuf(const RgbaImage& icon) {
    // `g_bytes_new` copies the pixels and the pixbuf holds its own reference to the copy, so
    // `icon` need not outlive this call. Rows are packed RGBA with 8 bits a channel: 32 pixels
    // across take 128 bytes.
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     static_cast<int>(icon.width), static_cast<int>(icon.height),
                                     static_cast<int>(icon.width * 4));
}

}  // namespace

void Host::Impl::connect_window_signals(Window& record) {
    record.connect("delete-event", G_CALLBACK(on_window_delete));
    // Runs after the handler the `Window` constructor connected, so `destroyed_` is already set
    // when this one frees the window and its destructor does not destroy the widget again.
    record.connect("destroy", G_CALLBACK(on_window_destroy));
    record.connect("configure-event", G_CALLBACK(on_window_configure));
    record.connect("focus-in-event", G_CALLBACK(on_window_focus));
    record.connect("focus-out-event", G_CALLBACK(on_window_focus));
    record.connect("notify::scale-factor", G_CALLBACK(on_window_scale));
}

// The window is configured while still hidden, then entered in the table, then given its web view,
// and shown last, so a web view that fails never leaves an empty window on the screen.
Status Host::Impl::create_window(const WindowConfig& config, const RgbaImage& icon,
                                 WebviewAttributes webview) {
    // A label names one window and one web view: nothing of the ones in use is replaced.
    if (find_window(config.label))
        return fail("a window with the label `" + config.label + "` already exists");
    if (webviews_.find_webview(webview.label))
        return fail("a webview with the label `" + webview.label + "` already exists");
    auto record = std::make_unique<Window>(*this, config.label);

    GtkWidget* window = record->widget();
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
        // One bound may be given without the other: a minimum width of 400 alone becomes 400 by 0,
        // which leaves the height free.
        geometry.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
        geometry.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        // Here the missing side becomes 32767, so a maximum width of 800 alone does not limit the
        // height.
        geometry.max_width = static_cast<int>(std::lround(config.max_width.value_or(G_MAXSHORT)));
        geometry.max_height = static_cast<int>(std::lround(config.max_height.value_or(G_MAXSHORT)));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));

    if (!icon.rgba.empty()) {
        // `gtk_window_set_icon` takes its own reference, so ours can end with this block.
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(icon_pixbuf(icon));
        gtk_window_set_icon(gtk_window, pixbuf.get());
    }

    // A position needs both coordinates; with only one given, the window is centred if the
    // configuration asks for it.
    if (config.x && config.y) {
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    } else if (config.center) {
        GdkDisplay* display = gdk_display_get_default();
        // Some displays name no primary monitor; placement is then left to the window manager.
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

    // Connected once for the host, by the first window. The id stays 0 when there are no settings
    // yet, so the next window tries again.
    if (!theme_handler_) {
        // Before the first web view, whose colour before its first page follows it.
        follow_desktop_color_scheme();
        if (GtkSettings* settings = gtk_settings_get_default()) {
            theme_handler_ =
                g_signal_connect(settings, "notify", G_CALLBACK(on_theme_changed), this);
        }
    }

    Window& r = *record;
    // The move empties `record`, but the `Window` itself stays where it is on the heap, so `r`
    // remains valid. It enters the table before its signals are connected because the "destroy"
    // handler takes it out by label.
    windows_.emplace(config.label, std::move(record));
    connect_window_signals(r);
    delegate_.window_created(config.label);
    if (events_) events_->window_created(config.label);

    timeline::mark("window");
    // Copied now, as the next call moves `webview` away.
    const std::string webview_label = webview.label;
    auto made = webviews_.create_webview(r.label(), r.box(), std::move(webview),
                                         [this](WebView& view) { connect_drag_signals(view); });
    if (!made) {
        // Runs `on_window_destroy` before returning: the table entry goes, `r` dangles, and
        // Destroyed is raised, followed by `all_windows_destroyed` if no other window is open.
        gtk_widget_destroy(window);
        return fail(made.error());
    }
    // The close handler finds the pages to ask through this list.
    r.add_webview(webview_label);

    // Asked for before the window is shown, so that it appears in that state at once.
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
