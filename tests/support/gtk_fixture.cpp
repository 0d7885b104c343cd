// SPDX-License-Identifier: Apache-2.0
#include "tests/support/gtk_fixture.hpp"

#include <cstdlib>
#include <thread>

#include "host/main_loop.hpp"

// Last: Xlib's macros (None, Status, Bool) clash with the names of the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace orm::test {

namespace {

// Drives real GTK windows from a test body by turning the GTK main loop by hand. SetUp creates the
// host, open_window and call start work on it or on a plugin, and pump_until runs main context
// iterations until the result shows or time runs out. GTK sizes are logical while the X helpers
// report physical pixels, so test_scale links the two. TearDown destroys the windows and pumps
// before it releases the host.
bool gtk_ready() {
    // GTK is initialised at most once per process, on first use; later tests reuse the result.
    static const bool ready = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ready;
}

}  // namespace

int test_scale() {
    const char* scale = std::getenv("GDK_SCALE");
    // An unset, non-numeric, zero or negative value gives 1, while "2" gives 2.
    return scale && std::atoi(scale) > 0 ? std::atoi(scale) : 1;
}

void GtkHostTest::SetUp() {
    if (!gtk_ready()) GTEST_SKIP() << "no X display";
    host::mark_main_thread();
    host_ = std::make_unique<host::Host>(delegate_);
}

void GtkHostTest::TearDown() {
    // GoogleTest runs TearDown after a skipped SetUp too, and then there is no host.
    if (!host_) return;
    for (const auto& label : host_->window_labels()) {
        if (GtkWindow* window = host_->gtk_window(label)) gtk_widget_destroy(GTK_WIDGET(window));
    }
    // The host must still exist here, both to drop its labels and because the condition reads
    // them; the reset comes after.
    pump_until([&] { return host_->window_labels().empty(); }, std::chrono::seconds(2));
    host_.reset();
    pump(std::chrono::milliseconds(20));
}

GtkWindow* GtkHostTest::open_window(const std::string& label, WindowOptions options) {
    WindowConfig config;
    config.label = label;
    config.title = options.title;
    config.width = options.width;
    config.height = options.height;
    config.visible = options.visible;
    config.resizable = options.resizable;
    config.decorations = options.decorations;
    config.closable = options.closable;
    config.focus = false;
    host::WebviewAttributes webview;
    webview.label = label;
    webview.url = WindowUrl{WindowUrl::Kind::External, "about:blank"};
    webview.drag_drop = false;
    webview.focused = false;
    const auto status = host_->create_window(config, RgbaImage{}, std::move(webview));
    EXPECT_TRUE(status) << (status ? "" : status.error());
    GtkWindow* window = host_->gtk_window(label);
    if (window && options.visible) {
        // Being mapped is not enough: the X server must also report the scaled width, so 400
        // logical pixels at scale 2 have to read as 800.
        EXPECT_TRUE(pump_until([&] {
            int width = 0, height = 0;
            gtk_window_get_size(window, &width, &height);
            return gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                   x_geometry(window).width == width * test_scale();
        }));
        pump(std::chrono::milliseconds(50));
    }
    return window;
}

Answer GtkHostTest::call(Plugin& plugin, const std::string& command, const nlohmann::json& args,
                         const std::string& caller) {
    Invocation::Details details;
    details.plugin = std::string(plugin.name());
    details.command = command;
    details.full_command = "plugin:" + details.plugin + "|" + command;
    details.window_label = caller;
    details.webview_label = caller;
    details.body = InvokeBody::parse_json(args.dump()).value();
    // The copied pointer keeps the recorder alive for as long as a channel factory holds it.
    auto sink = channels_;
    details.channels = [sink](std::uint32_t id) { return Channel(id, sink); };
    // Shared with the callback, so a reply that comes after the timeout still writes to live
    // memory.
    auto answer = std::make_shared<Answer>();
    Invocation invocation(std::move(details), [answer](InvokeResponse response) {
        answer->answered = true;
        answer->ok = response.kind != InvokeResponse::Kind::Error;
        // Bytes are wrapped without parsing. Data of the other kinds has to be JSON text, because
        // parse throws on anything else.
        answer->value = response.kind == InvokeResponse::Kind::Bytes
                            ? nlohmann::json(response.data)
                            : nlohmann::json::parse(response.data);
    });
    if (!plugin.handle_command(invocation)) {
        ADD_FAILURE() << plugin.name() << " does not handle " << command;
        return *answer;
    }
    EXPECT_TRUE(pump_until([&] { return answer->answered; })) << command << " never answered";
    return *answer;
}

bool GtkHostTest::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds returns true without
    // running any events.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A blocking iteration could sleep past the deadline, so this one returns at once and the
        // thread naps 2 ms when nothing was ready.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void GtkHostTest::pump(std::chrono::milliseconds duration) {
    // The condition never holds, so events are processed for the whole duration.
    pump_until([] { return false; }, duration);
}

GtkHostTest::XRect GtkHostTest::x_geometry(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return {};
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    const Window xid = GDK_WINDOW_XID(gdk);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, xid, &attributes);
    XRect rect;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates.
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &rect.x, &rect.y, &child);
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
}

std::pair<int, int> GtkHostTest::x_screen_size() {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    return {DisplayWidth(display, DefaultScreen(display)),
            DisplayHeight(display, DefaultScreen(display))};
}

void GtkHostTest::warp_pointer(int x, int y) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    // Waits until the server has handled the move; False leaves the queued events in place.
    XSync(display, False);
}

}  // namespace orm::test
