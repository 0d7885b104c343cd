// SPDX-License-Identifier: Apache-2.0
#include "host/webview/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/events/core/host_events.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/core/offline_page.hpp"
#include "host/window/core/color_scheme.hpp"

namespace orm::host {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* interface_schema = "org.gnome.desktop.interface";
constexpr const char* scheme_key = "color-scheme";
// A portal that has not answered by then is taken to be missing.
constexpr int portal_timeout_ms = 2000;

// Process-wide, like the GTK settings it writes to; never released.
struct Follower {
    bool started = false;
    bool portal_answered = false;  // the portal decides from then on
    GSettings* settings = nullptr;
    GDBusConnection* bus = nullptr;
};

Follower& follower() {
    static Follower instance;
    return instance;
}

void apply(ColorScheme scheme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    const gboolean wanted = scheme == ColorScheme::PreferDark ? TRUE : FALSE;
    // Only a real change, so windows hear of no theme change that is none.
    if (current != wanted)
        g_object_set(settings, "gtk-application-prefer-dark-theme", wanted, nullptr);
}

void read_gsettings() {
    Follower& f = follower();
    if (!f.settings || f.portal_answered) return;
    GCharPtr value(g_settings_get_string(f.settings, scheme_key));
    if (const auto scheme = color_scheme_from_gsettings(value ? value.get() : "")) apply(*scheme);
}

void on_gsettings_changed(GSettings*, gchar*, gpointer) {
    read_gsettings();
}

// The portal's value, under as many variant wrappings as its version puts around it.
void apply_portal_value(GVariant* value) {
    GVariantPtr held(g_variant_ref(value));
    for (int depth = 0; depth < 4 && g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT);
         ++depth) {
        held.reset(g_variant_get_variant(held.get()));
    }
    if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return;
    const auto scheme = color_scheme_from_portal(g_variant_get_uint32(held.get()));
    if (!scheme) return;
    follower().portal_answered = true;
    apply(*scheme);
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    if (!reply) return;  // no portal, or one without the setting: GSettings decides
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    apply_portal_value(value.get());
}

void on_portal_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    GVariant* raw = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw);
    GVariantPtr value(raw);
    if (std::string_view(name_space) == appearance && std::string_view(key) == scheme_key)
        apply_portal_value(value.get());
}

void watch_portal() {
    Follower& f = follower();
    g_dbus_connection_signal_subscribe(f.bus, portal_name, portal_interface, "SettingChanged",
                                       portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_portal_changed, nullptr, nullptr);
    // Read answers on every portal version; no portal is started for it.
    g_dbus_connection_call(f.bus, portal_name, portal_path, portal_interface, "Read",
                           g_variant_new("(ss)", appearance, scheme_key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, portal_timeout_ms, nullptr,
                           on_portal_read, nullptr);
}

// The session bus, connected on this thread, where the environment names one. GLib can deadlock
// when a thread of its own registers GIO's socket and address types while the main thread is
// initialising a class that needs them, as the web engine's classes do; connected here first, the
// bus is already there for the settings backend's worker, which would otherwise connect it at
// the moment the first web view is made. Without a named bus nothing would answer but a bus
// started for us, which is not worth a subprocess at start-up.
GDBusConnection* connect_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool known = address && *address;
    if (!known) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        known = runtime && *runtime &&
                std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
    }
    return known ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
}

}  // namespace

void follow_desktop_color_scheme() {
    Follower& f = follower();
    if (f.started) return;
    f.started = true;
    f.bus = connect_session_bus();
    if (!f.bus) return;
    // GSettings aborts on a schema or key it does not have, so both are looked up first.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema =
                g_settings_schema_source_lookup(source, interface_schema, TRUE)) {
            if (g_settings_schema_has_key(schema, scheme_key)) {
                f.settings = g_settings_new_full(schema, nullptr, nullptr);
                g_signal_connect(f.settings, "changed::color-scheme",
                                 G_CALLBACK(on_gsettings_changed), nullptr);
                read_gsettings();
            }
            g_settings_schema_unref(schema);
        }
    }
    watch_portal();
}

bool shows_dark_theme(GtkSettings* settings) {
    char* raw = nullptr;
    gboolean prefer_dark = FALSE;
    if (settings) {
        g_object_get(settings, "gtk-theme-name", &raw, "gtk-application-prefer-dark-theme",
                     &prefer_dark, nullptr);
    }
    GCharPtr name(raw);
    const char* variable = std::getenv("GTK_THEME");
    return events::host_event::shown_theme(variable ? variable : "", name ? name.get() : "",
                                           prefer_dark) == "dark";
}

void set_waiting_colour(WebKitWebView* view, bool dark) {
    GdkRGBA colour{};
    const std::string_view name = dark ? page_dark_background : page_background;
    if (gdk_rgba_parse(&colour, std::string(name).c_str()))
        webkit_web_view_set_background_color(view, &colour);
}

}  // namespace orm::host
