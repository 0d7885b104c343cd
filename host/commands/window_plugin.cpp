// SPDX-License-Identifier: Apache-2.0
#include "host/commands/window_plugin.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/enum_names.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/commands/native_target.hpp"
#include "host/events/core/host_events.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/color_scheme.hpp"
#include "host/window/core/window_geometry.hpp"

namespace orm::host {

namespace {

// ---- reading windows and monitors ---------------------------------------------------------------

GtkWidget* widget(GtkWindow* window) {
    return GTK_WIDGET(window);
}

// GDK keeps the state on the GdkWindow, which exists once the widget is realized. Before that the
// result is 0, so every flag tested against it reads as unset and a new window reports itself
// neither fullscreen, minimized nor kept above.
GdkWindowState state_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(widget(window));
    return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// What GTK cannot report about a window: whether the page asked to keep it from being
// maximized or minimized. Lives as long as the window.
struct WindowFlags {
    bool maximizable = true;
    bool minimizable = true;
};

// The record hangs on the GtkWindow under this key, so reading and storing must use the same
// string.
constexpr const char* flags_key = "ormentaplan-window-flags";

// Creates the record on first use with both flags true, so a plain query such as is_maximizable
// also allocates it. The reference stays valid as long as the window does.
WindowFlags& flags_of(GtkWindow* window) {
    auto* flags = static_cast<WindowFlags*>(g_object_get_data(G_OBJECT(window), flags_key));
    if (!flags) {
        flags = new WindowFlags;
        // GObject owns the record from here on and runs the deleter when the window is finalized,
        // so nobody else may delete it.
        g_object_set_data_full(G_OBJECT(window), flags_key, flags,
                               [](gpointer p) { delete static_cast<WindowFlags*>(p); });
    }
    return *flags;
}

// Rebuilds the whole function mask from the stored flags, since gdk_window_set_functions replaces
// the mask rather than adding to it. That is why both setters store their flag first and then come
// here.
void apply_functions(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(widget(window));
    // There is nothing to set the hint on before the window is realized; the flags themselves stay
    // stored.
    if (!gdk) return;
    const WindowFlags& flags = flags_of(window);
    // With GDK_FUNC_ALL the other bits name what is taken away.
    int functions = GDK_FUNC_ALL;
    // For a window that may not be maximized the mask becomes 1 | 16 = 17, which reads as
    // everything except maximize.
    if (!flags.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (!flags.minimizable) functions |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

// GDK 3 reports monitor rectangles in logical pixels, while pages get physical ones, so every
// coordinate is multiplied by the monitor's own integer scale. A monitor of 1280 x 720 at scale 2
// is reported as 2560 x 1440.
json::Value monitor_json(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &area);
    json::Value value = json::Value::object();
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may not know the model, in which case the name is JSON null rather than an empty string.
    value["name"] = model ? json::Value(model) : json::Value(nullptr);
    // Widening to 64 bits before the multiplication keeps the product from overflowing int.
    value["size"] =
        size_json(std::int64_t{geometry.width} * scale, std::int64_t{geometry.height} * scale);
    value["position"] =
        position_json(std::int64_t{geometry.x} * scale, std::int64_t{geometry.y} * scale);
    // The work area is the geometry less the space taken by panels and docks, and its position is
    // in the same root coordinates as the monitor's, not relative to the monitor.
    json::Value work_area = json::Value::object();
    work_area["position"] =
        position_json(std::int64_t{area.x} * scale, std::int64_t{area.y} * scale);
    work_area["size"] =
        size_json(std::int64_t{area.width} * scale, std::int64_t{area.height} * scale);
    value["workArea"] = std::move(work_area);
    value["scaleFactor"] = static_cast<double>(scale);
    return value;
}

// Lets callers pass on whatever GDK returned: no monitor becomes a null reply, not an error.
json::Value monitor_or_null(GdkMonitor* monitor) {
    return monitor ? monitor_json(monitor) : json::Value(nullptr);
}

// The monitor whose physical rectangle holds the point; none when the point is off every screen.
GdkMonitor* monitor_at_physical(GdkDisplay* display, double x, double y) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        const double scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        // The right and bottom edges are excluded, so a point on the border of two neighbours at
        // the same scale belongs to one of them. A monitor at x 0, 1280 wide at scale 2, holds x
        // from 0 up to but not including 2560. The first match in GDK's order wins.
        if (x >= g.x * scale && x < (g.x + g.width) * scale && y >= g.y * scale &&
            y < (g.y + g.height) * scale) {
            return monitor;
        }
    }
    return nullptr;
}

// A display may have no default seat, and a seat may have no pointer; both come out as null.
GdkDevice* pointer_of(GtkWindow* window) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget(window)));
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The pointer in root coordinates logical.
std::optional<std::pair<int, int>> pointer_position(GtkWindow* window) {
    GdkDevice* pointer = pointer_of(window);
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return std::pair{x, y};
}

// Client-area origin and size in logical units; the requested ones before the window exists
// on the screen.
GdkRectangle inner_rect(GtkWindow* window) {
    GdkRectangle rect{};
    if (GdkWindow* gdk = gtk_widget_get_window(widget(window))) {
        // The origin is in root coordinates, so it can be compared with the pointer and with
        // monitor rectangles.
        gdk_window_get_origin(gdk, &rect.x, &rect.y);
    } else {
        gtk_window_get_position(window, &rect.x, &rect.y);
    }
    gtk_window_get_size(window, &rect.width, &rect.height);
    return rect;
}

// Frame extents include the window manager's title bar and borders. Before the window is realized
// there is no frame to measure, so the requested position and client size stand in for it.
GdkRectangle outer_rect(GtkWindow* window) {
    if (GdkWindow* gdk = gtk_widget_get_window(widget(window))) {
        GdkRectangle rect{};
        gdk_window_get_frame_extents(gdk, &rect);
        return rect;
    }
    GdkRectangle rect = inner_rect(window);
    gtk_window_get_position(window, &rect.x, &rect.y);
    return rect;
}

// Asks the settings of the window's own screen, so the answer follows the theme in force there at
// the time of the call.
std::string theme_of(GtkWindow* window) {
    return shows_dark_theme(gtk_settings_get_for_screen(gtk_window_get_screen(window))) ? "dark"
                                                                                        : "light";
}

void toggle_maximize(GtkWindow* window) {
    // A window the user may not resize is left as it is, in both directions: it is neither
    // maximized nor restored.
    if (!gtk_window_get_resizable(window)) return;
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

// Works in logical units throughout, which is what gtk_window_move expects, and centers in the
// work area so that panels do not cover the window.
void center(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(widget(window));
    GdkWindow* gdk = gtk_widget_get_window(widget(window));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    // A window not yet realized has no monitor of its own, so the primary one is used. If the
    // display names no primary monitor either, the window stays where it is.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    const LogicalPoint position = center_in_work_area(
        {double(width), double(height)}, {},
        {double(area.x), double(area.y), double(area.width), double(area.height)},
        gdk_monitor_get_scale_factor(monitor));
    // Rounds to the nearest pixel instead of cutting the fraction off.
    gtk_window_move(window, static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
}

// Hands the move over to the window manager, starting from the pointer's present root position.
// The button is taken to be the primary one, as the call carries no event to read it from.
void start_move_drag(GtkWindow* window) {
    const auto pointer = pointer_position(window);
    if (!pointer) return;
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, pointer->first, pointer->second,
                               GDK_CURRENT_TIME);
}

// The left-hand strings are the spellings a page must send; decode_enum looks the page's value up
// here.
constexpr auto resize_edges = enum_names<GdkWindowEdge>({{"East", GDK_WINDOW_EDGE_EAST},
                                                         {"North", GDK_WINDOW_EDGE_NORTH},
                                                         {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
                                                         {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
                                                         {"South", GDK_WINDOW_EDGE_SOUTH},
                                                         {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
                                                         {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
                                                         {"West", GDK_WINDOW_EDGE_WEST}});

// The edge a page names for `start_resize_dragging`.
struct ResizeDirection {
    GdkWindowEdge edge = GDK_WINDOW_EDGE_EAST;
    // Having from_json lets this type be the T of WindowTable::setter, as with the two structs
    // below. A value that fails to decode goes back as an error and no drag starts.
    static Result<ResizeDirection> from_json(const json::Node& node) {
        ORM_TRY(auto edge, json::decode_enum(node, resize_edges));
        return ResizeDirection{edge};
    }
};

// Fields are read as doubles, so a page may send fractions. They are rounded in to_logical, after
// the division by the scale.
struct PhysicalSize {
    double width = 0, height = 0;
    static Result<PhysicalSize> from_json(const json::Node& node) {
        ORM_TRY(auto fields, json::Fields::of(node, "struct PhysicalSize"));
        ORM_TRY(auto width, fields.required<double>("width"));
        ORM_TRY(auto height, fields.required<double>("height"));
        return PhysicalSize{width, height};
    }
};

// Coordinates may be negative, for example for a window partly off the left edge, so unlike sizes
// they are not clamped.
struct PhysicalPosition {
    double x = 0, y = 0;
    static Result<PhysicalPosition> from_json(const json::Node& node) {
        ORM_TRY(auto fields, json::Fields::of(node, "struct PhysicalPosition"));
        ORM_TRY(auto x, fields.required<double>("x"));
        ORM_TRY(auto y, fields.required<double>("y"));
        return PhysicalPosition{x, y};
    }
};

// Rounds to nearest with halves going away from zero: 801 physical pixels at scale 2 are 400.5 and
// become 401, and -3 becomes -2. An odd physical value therefore does not read back exactly. The
// scale must not be 0.
int to_logical(double physical, int scale) {
    return static_cast<int>(std::lround(physical / scale));
}

void start_resize_drag(GtkWindow* window, const ResizeDirection& direction) {
    const auto pointer = pointer_position(window);
    if (!pointer) return;
    gtk_window_begin_resize_drag(window, direction.edge, GDK_BUTTON_PRIMARY, pointer->first,
                                 pointer->second, GDK_CURRENT_TIME);
}

// ---- queries ------------------------------------------------------------------------------------

json::Value boolean(bool value) {
    // Taking a bool turns GTK's integer results into true or false: a masked state such as
    // GDK_WINDOW_STATE_FULLSCREEN is 16, and the conversion makes it true before it reaches JSON.
    return json::Value(value);
}

json::Value title(GtkWindow* w) {
    const char* title = gtk_window_get_title(w);
    // GTK returns null for a window without a title; the page gets an empty string, so the reply
    // is a string in both cases.
    return json::Value(title ? title : "");
}
json::Value scale_factor(GtkWindow* w) {
    return json::Value(static_cast<double>(scale_of(widget(w))));
}
// The position of the client area, without the window manager's frame; outer_position includes
// that frame. Both multiply GTK's logical units by the window's scale.
json::Value inner_position(GtkWindow* w) {
    const int s = scale_of(widget(w));
    const GdkRectangle r = inner_rect(w);
    return position_json(std::int64_t{r.x} * s, std::int64_t{r.y} * s);
}
json::Value outer_position(GtkWindow* w) {
    const int s = scale_of(widget(w));
    const GdkRectangle r = outer_rect(w);
    return position_json(std::int64_t{r.x} * s, std::int64_t{r.y} * s);
}
json::Value inner_size(GtkWindow* w) {
    const int s = scale_of(widget(w));
    const GdkRectangle r = inner_rect(w);
    return size_json(std::int64_t{r.width} * s, std::int64_t{r.height} * s);
}
json::Value outer_size(GtkWindow* w) {
    const int s = scale_of(widget(w));
    const GdkRectangle r = outer_rect(w);
    return size_json(std::int64_t{r.width} * s, std::int64_t{r.height} * s);
}
json::Value is_fullscreen(GtkWindow* w) {
    return boolean(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN);
}
json::Value is_minimized(GtkWindow* w) {
    return boolean(state_of(w) & GDK_WINDOW_STATE_ICONIFIED);
}
json::Value is_maximized(GtkWindow* w) {
    return boolean(gtk_window_is_maximized(w));
}
json::Value is_focused(GtkWindow* w) {
    return boolean(gtk_window_is_active(w));
}
json::Value is_decorated(GtkWindow* w) {
    return boolean(gtk_window_get_decorated(w));
}
json::Value is_resizable(GtkWindow* w) {
    return boolean(gtk_window_get_resizable(w));
}
// GTK has no getter for this, so the answer is what set_maximizable last stored, or true if it was
// not called.
json::Value is_maximizable(GtkWindow* w) {
    return boolean(flags_of(w).maximizable);
}
json::Value is_minimizable(GtkWindow* w) {
    return boolean(flags_of(w).minimizable);
}
json::Value is_closable(GtkWindow* w) {
    return boolean(gtk_window_get_deletable(w));
}
json::Value is_visible(GtkWindow* w) {
    // Reads the widget's own visible flag, which show and hide change. A minimized window still
    // counts as visible.
    return boolean(gtk_widget_get_visible(widget(w)));
}
json::Value is_enabled(GtkWindow* w) {
    return boolean(gtk_widget_get_sensitive(widget(w)));
}
json::Value is_always_on_top(GtkWindow* w) {
    return boolean(state_of(w) & GDK_WINDOW_STATE_ABOVE);
}
json::Value theme(GtkWindow* w) {
    return json::Value(theme_of(w));
}
json::Value current_monitor(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(widget(w));
    // An unrealized window is on no monitor yet, so the reply is null.
    return monitor_or_null(
        gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget(w)), gdk) : nullptr);
}
json::Value primary_monitor(GtkWindow* w) {
    return monitor_or_null(gdk_display_get_primary_monitor(gtk_widget_get_display(widget(w))));
}
// Keeps GDK's order. Each entry is scaled by its own monitor's factor, so entries of one list may
// use different scales.
json::Value available_monitors(GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(widget(w));
    json::Value monitors = json::Value::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
}
json::Value cursor_position(GtkWindow* w) {
    const int s = scale_of(widget(w));
    // Without a pointer device the reply is the origin, 0, 0, rather than an error.
    const auto pointer = pointer_position(w).value_or(std::pair{0, 0});
    return position_json(std::int64_t{pointer.first} * s, std::int64_t{pointer.second} * s);
}

// A command that reads one thing from the window and cannot fail. Plain function pointers let the
// table below be constexpr.
struct Query {
    std::string_view name;
    json::Value (*read)(GtkWindow*);
};

// The names are the command names pages call, so renaming one changes the interface. A new query
// needs a function and a line here; make_window_plugin registers the whole array.
constexpr Query queries[] = {
    {"title", title},
    {"scale_factor", scale_factor},
    {"inner_position", inner_position},
    {"outer_position", outer_position},
    {"inner_size", inner_size},
    {"outer_size", outer_size},
    {"is_fullscreen", is_fullscreen},
    {"is_minimized", is_minimized},
    {"is_maximized", is_maximized},
    {"is_focused", is_focused},
    {"is_decorated", is_decorated},
    {"is_resizable", is_resizable},
    {"is_maximizable", is_maximizable},
    {"is_minimizable", is_minimizable},
    {"is_closable", is_closable},
    {"is_visible", is_visible},
    {"is_enabled", is_enabled},
    {"is_always_on_top", is_always_on_top},
    {"theme", theme},
    {"current_monitor", current_monitor},
    {"primary_monitor", primary_monitor},
    {"available_monitors", available_monitors},
    {"cursor_position", cursor_position},
};

// ---- changes ------------------------------------------------------------------------------------

void show(GtkWindow* w) {
    gtk_widget_show(widget(w));
}
void hide(GtkWindow* w) {
    gtk_widget_hide(widget(w));
}
void destroy(GtkWindow* w) {
    // Destroys the widget directly, without a close request, so page listeners get no chance to
    // keep the window as they do with "close".
    gtk_widget_destroy(widget(w));
}

// A command that takes no argument and replies null. GTK functions of the same signature go into
// the table directly; the wrappers above exist where GTK wants a GtkWidget instead.
struct Action {
    std::string_view name;
    void (*run)(GtkWindow*);
};

// None is granted to pages in this build; what GTK does cheaply is done.
constexpr Action actions[] = {
    {"internal_toggle_maximize", toggle_maximize},
    {"toggle_maximize", toggle_maximize},
    {"maximize", gtk_window_maximize},
    {"unmaximize", gtk_window_unmaximize},
    {"minimize", gtk_window_iconify},
    {"unminimize", gtk_window_deiconify},
    {"show", show},
    {"hide", hide},
    // Goes through the close request, so page listeners can still keep the window.
    {"close", gtk_window_close},
    {"destroy", destroy},
    {"center", center},
    {"set_focus", gtk_window_present},
    {"start_dragging", start_move_drag},
};

void set_resizable(GtkWindow* w, bool on) {
    gtk_window_set_resizable(w, on);
}
void set_decorations(GtkWindow* w, bool on) {
    gtk_window_set_decorated(w, on);
}
void set_closable(GtkWindow* w, bool on) {
    gtk_window_set_deletable(w, on);
}
void set_always_on_top(GtkWindow* w, bool on) {
    gtk_window_set_keep_above(w, on);
}
void set_always_on_bottom(GtkWindow* w, bool on) {
    gtk_window_set_keep_below(w, on);
}
void set_skip_taskbar(GtkWindow* w, bool on) {
    gtk_window_set_skip_taskbar_hint(w, on);
}
void set_focusable(GtkWindow* w, bool on) {
    gtk_window_set_accept_focus(w, on);
}
void set_enabled(GtkWindow* w, bool on) {
    // An insensitive window passes no input on to the widgets in it, the web view included.
    gtk_widget_set_sensitive(widget(w), on);
}
void set_fullscreen(GtkWindow* w, bool on) {
    if (on)
        gtk_window_fullscreen(w);
    else
        gtk_window_unfullscreen(w);
}
void set_visible_on_all_workspaces(GtkWindow* w, bool on) {
    // GTK calls a window that shows on every workspace "sticky".
    if (on)
        gtk_window_stick(w);
    else
        gtk_window_unstick(w);
}
void set_maximizable(GtkWindow* w, bool on) {
    // The flag has to be stored first, because apply_functions reads it back to build the mask.
    flags_of(w).maximizable = on;
    apply_functions(w);
}
void set_minimizable(GtkWindow* w, bool on) {
    flags_of(w).minimizable = on;
    apply_functions(w);
}

// A command whose argument `value` is a boolean and whose reply is null.
struct Switch {
    std::string_view name;
    void (*set)(GtkWindow*, bool);
};

constexpr Switch switches[] = {
    {"set_resizable", set_resizable},
    {"set_decorations", set_decorations},
    {"set_closable", set_closable},
    {"set_always_on_top", set_always_on_top},
    {"set_always_on_bottom", set_always_on_bottom},
    {"set_skip_taskbar", set_skip_taskbar},
    {"set_focusable", set_focusable},
    {"set_enabled", set_enabled},
    {"set_fullscreen", set_fullscreen},
    {"set_visible_on_all_workspaces", set_visible_on_all_workspaces},
    {"set_maximizable", set_maximizable},
    {"set_minimizable", set_minimizable},
};

void set_title(GtkWindow* w, const std::string& title) {
    gtk_window_set_title(w, title.c_str());
}
// The size is that of the client area, matching what inner_size reports.
void set_size(GtkWindow* w, const PhysicalSize& size) {
    const int s = scale_of(widget(w));
    // GTK requires at least 1 in each direction, and small or negative input can round below that:
    // 1 physical pixel at scale 3 gives 0, which is raised to 1.
    gtk_window_resize(w, std::max(1, to_logical(size.width, s)),
                      std::max(1, to_logical(size.height, s)));
}
void set_position(GtkWindow* w, const PhysicalPosition& position) {
    const int s = scale_of(widget(w));
    gtk_window_move(w, to_logical(position.x, s), to_logical(position.y, s));
}

// No behaviour here: window creation, and what GTK 3 on X11 has no (cheap) counterpart for.
constexpr std::string_view no_ops[] = {
    "create",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_effects",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_min_size",
    "set_overlay_icon",
    "set_progress_bar",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size_constraints",
    "set_theme",
    "set_title_bar_style",
};

// ---- commands with arguments
// ---------------------------------------------------------------------

Result<json::Value> monitor_from_point(const Invocation& call, GtkWindow* w) {
    // The point is in physical pixels and stays so, since monitor_at_physical scales the monitors
    // up rather than the point down. A point off every screen gives null.
    ORM_TRY(auto x, call.arg<double>("x"));
    ORM_TRY(auto y, call.arg<double>("y"));
    return monitor_or_null(monitor_at_physical(gtk_widget_get_display(widget(w)), x, y));
}

Result<json::Value> request_user_attention(const Invocation& call, GtkWindow* w) {
    ORM_TRY(auto kind, call.optional_arg<json::Value>("value"));
    // Whether a value was given is all that counts: any kind turns the hint on, and leaving it out
    // turns it off. The kinds are not told apart.
    gtk_window_set_urgency_hint(w, kind.has_value());
    return json::Value(nullptr);
}

// Answers from the host's list of labels and needs no target window, which is why it is registered
// with raw rather than on_window.
void get_all_windows(Host& host, Invocation& call) {
    json::Value labels = json::Value::array();
    for (const auto& label : host.window_labels()) labels.push_back(label);
    reply(call, labels);
}

// ---- the table ----------------------------------------------------------------------------------

using WindowCommand = std::function<Result<json::Value>(const Invocation&, GtkWindow*)>;

// Every entry runs on the main thread, on the window named by `label` or the caller's.
class WindowTable {
  public:
    explicit WindowTable(Host& host) : host_(host) {}

    // The common path of commands that act on a window: find the target, reject the call if there
    // is none, otherwise run the command and send its result or error back.
    void on_window(std::string_view name, WindowCommand run) {
        // The handler outlives this builder, so it captures the host's address and not `this`. The
        // host must outlive the plugin.
        Host* host = &host_;
        table_[std::string(name)] = {RunOn::Main, [host, run = std::move(run)](Invocation& call) {
                                         auto window = target_window(*host, call);
                                         if (!window) return call.reject(window.error());
                                         reply(call, run(call, *window));
                                     }};
    }
    void query(const Query& query) {
        // Copies the function pointer out of the entry, so the handler does not depend on the
        // reference passed in.
        on_window(query.name, [read = query.read](const Invocation&, GtkWindow* window) {
            return Result<json::Value>(read(window));
        });
    }
    void action(const Action& action) {
        on_window(action.name, [run = action.run](const Invocation&, GtkWindow* window) {
            run(window);
            return Result<json::Value>(json::Value(nullptr));
        });
    }
    // A command whose argument `value` is a T.
    template <class T>
    void setter(std::string_view name, void (*set)(GtkWindow*, const T&)) {
        on_window(name, [set](const Invocation& call, GtkWindow* window) -> Result<json::Value> {
            ORM_TRY(auto value, call.arg<T>("value"));
            set(window, value);
            return json::Value(nullptr);
        });
    }
    void switch_(const Switch& entry) {
        on_window(
            entry.name,
            [set = entry.set](const Invocation& call, GtkWindow* window) -> Result<json::Value> {
                // A missing argument or one of the wrong type returns an error here, before the
                // window is touched.
                ORM_TRY(auto value, call.arg<bool>("value"));
                set(window, value);
                return json::Value(nullptr);
            });
    }
    // Resolves with null without looking at the arguments or the target window, so a page's call
    // succeeds even with a label that names no window.
    void no_op(std::string_view name) {
        table_[std::string(name)] = {RunOn::Main, [](Invocation& call) { call.resolve(nullptr); }};
    }
    // For entries that bring their own handler. As in the other methods, registering a name again
    // replaces the earlier entry.
    void raw(std::string_view name, CommandEntry entry) {
        table_[std::string(name)] = std::move(entry);
    }

    // Moves the table out, so it has to be the last call on the builder.
    CommandTable take() { return std::move(table_); }

  private:
    Host& host_;
    CommandTable table_;
};

}  // namespace

// Gathers the arrays and the single commands above into one table and hands it to a CommandPlugin
// named "window". Registration order does not matter as long as the names differ.
std::shared_ptr<Plugin> make_window_plugin(Host& host, std::vector<std::string> page_scripts) {
    WindowTable t(host);
    Host* hostp = &host;
    t.raw("get_all_windows",
          {RunOn::Main, [hostp](Invocation& call) { get_all_windows(*hostp, call); }});
    for (const auto& query : queries) t.query(query);
    t.on_window("monitor_from_point", monitor_from_point);
    for (const auto& action : actions) t.action(action);
    t.setter<ResizeDirection>("start_resize_dragging", start_resize_drag);
    t.setter<std::string>("set_title", set_title);
    for (const auto& entry : switches) t.switch_(entry);
    t.on_window("request_user_attention", request_user_attention);
    t.setter<PhysicalSize>("set_size", set_size);
    t.setter<PhysicalPosition>("set_position", set_position);
    for (const auto name : no_ops) t.no_op(name);
    return std::make_shared<CommandPlugin>("window", t.take(), std::move(page_scripts));
}

}  // namespace orm::host
