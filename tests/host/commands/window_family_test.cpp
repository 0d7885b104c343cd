// SPDX-License-Identifier: Apache-2.0
// The window and web-view families on host-built GTK windows: physical pixels checked against
// the X server, monitors, cursor, states, the maximize toggle, theme and label targeting.

#include <gtest/gtest.h>

#include "host/commands/native_target.hpp"
#include "host/commands/webview_plugin.hpp"
#include "host/commands/window_plugin.hpp"
#include "tests/support/gtk_fixture.hpp"

namespace orm::test {
namespace {

using nlohmann::json;

// Expected answer for a point. JSON objects compare as a whole, so an extra or missing key in the
// answer fails the test as well as a wrong number.
json position(int x, int y) {
    return {{"x", x}, {"y", y}};
}
json size(int width, int height) {
    return {{"width", width}, {"height", height}};
}

// Builds both plugins anew on the fixture's host for each test. Commands that should succeed go
// through ok() or window(); those that should fail use call(), so that the error text can be
// compared.
class WindowFamily : public GtkHostTest {
  protected:
    void SetUp() override {
        GtkHostTest::SetUp();
        // Without a host there is nothing to dereference below, so the plugins stay null.
        if (!host_) return;
        window_ = host::make_window_plugin(*host_, {});
        webview_ = host::make_webview_plugin(*host_);
    }
    // Checks success and hands back the value either way, so a failed command is reported with its
    // answer and the test goes on. `caller` is the label the command comes from, and it picks the
    // window when the arguments name none.
    json ok(Plugin& plugin, const std::string& command, const json& args = json::object(),
            const std::string& caller = "main") {
        const Answer answer = call(plugin, command, args, caller);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }
    json window(const std::string& command, const json& args = json::object()) {
        return ok(*window_, command, args);
    }

    std::shared_ptr<Plugin> window_;
    std::shared_ptr<Plugin> webview_;
};

TEST_F(WindowFamily, ReportsGeometryInPhysicalPixels) {
    GtkWindow* main = open_window("main");
    ASSERT_NE(main, nullptr);
    // GTK moves in logical units while the X server counts physical pixels: at scale 2 the window
    // lands at 120, 80.
    gtk_window_move(main, 60, 40);
    const int s = test_scale();
    // The move is only a request, so poll the X server until it has taken effect.
    ASSERT_TRUE(
        pump_until([&] { return x_geometry(main).x == 60 * s && x_geometry(main).y == 40 * s; }));
    // The server can know the new place before GTK has handled the event about it. Running the
    // loop a little longer lets GTK catch up before the plugin is asked.
    pump(std::chrono::milliseconds(50));

    const XRect x = x_geometry(main);
    EXPECT_EQ(window("scale_factor"), json(double(s)));
    // open_window() was given no size, so this is the fixture's 400x300 in logical units, 800x600
    // at scale 2. The next check compares the same answer with what the X server measured.
    EXPECT_EQ(window("inner_size"), size(400 * s, 300 * s));
    EXPECT_EQ(window("inner_size"), size(x.width, x.height));
    EXPECT_EQ(window("inner_position"), position(x.x, x.y));
    // No window manager runs here, so the frame is the window itself.
    EXPECT_EQ(window("outer_size"), size(x.width, x.height));
    EXPECT_EQ(window("outer_position"), position(x.x, x.y));

    // The web view fills the client area.
    EXPECT_EQ(ok(*webview_, "webview_size"), size(x.width, x.height));
    // Relative to the window and not to the screen, hence 0, 0 although the window was moved.
    EXPECT_EQ(ok(*webview_, "webview_position"), position(0, 0));
}

TEST_F(WindowFamily, ReportsMonitorsInPhysicalPixels) {
    ASSERT_NE(open_window("main"), nullptr);
    const auto [screen_width, screen_height] = x_screen_size();
    const int s = test_scale();

    const json monitors = window("available_monitors");
    ASSERT_EQ(monitors.size(), 1u);
    const json& monitor = monitors[0];
    // The name depends on the display the test runs on, so text and null are both accepted.
    EXPECT_TRUE(monitor["name"].is_string() || monitor["name"].is_null());
    EXPECT_EQ(monitor["size"], size(screen_width, screen_height));
    EXPECT_EQ(monitor["position"], position(0, 0));
    // Nothing reserves an edge of this screen, so the work area is the full monitor.
    EXPECT_EQ(monitor["workArea"],
              json({{"position", position(0, 0)}, {"size", size(screen_width, screen_height)}}));
    EXPECT_EQ(monitor["scaleFactor"], json(double(s)));
    EXPECT_EQ(window("current_monitor"), monitor);
    const json primary = window("primary_monitor");
    // An X server need not mark a primary output, so null is a valid answer. Any other answer must
    // be the one monitor.
    EXPECT_TRUE(primary == monitor || primary.is_null()) << primary.dump();

    // Points are physical: the far corner is on the screen at every scale, one past it is not.
    const struct {
        // Valid coordinates run from 0 to width - 1 and height - 1. Read as logical units at scale
        // 2, the far corner would fall well outside the monitor and the second point would fail.
        int x, y;
        bool on_screen;
    } points[] = {{10, 10, true},
                  {screen_width - 1, screen_height - 1, true},
                  {screen_width, 10, false},
                  {10, screen_height, false},
                  {-1, 0, false}};
    for (const auto& point : points) {
        const json found = window("monitor_from_point", {{"x", point.x}, {"y", point.y}});
        // A point on no monitor is a normal answer of null, unlike a missing coordinate, which is
        // an error.
        EXPECT_EQ(found, point.on_screen ? monitor : json(nullptr)) << point.x << "," << point.y;
    }
    EXPECT_EQ(call(*window_, "monitor_from_point", {{"x", 1}}).error(),
              "command monitor_from_point missing required key y");
}

TEST_F(WindowFamily, CursorPositionInPhysicalPixels) {
    ASSERT_NE(open_window("main"), nullptr);
    // Both numbers are even, so at scale 2 they are the whole logical point 62, 39 and convert
    // back without rounding. The expected value is not multiplied by the scale, since the pointer
    // is placed in physical pixels.
    warp_pointer(124, 78);
    EXPECT_EQ(window("cursor_position"), position(124, 78));
}

TEST_F(WindowFamily, StatesFollowTheWindow) {
    GtkWindow* plain = open_window("main", {.title = "Ormentaplan"});
    // Opened with the options reversed, so that each query is seen to read its own window and not
    // a default.
    GtkWindow* fixed = open_window("fixed", {.visible = false,
                                             .resizable = false,
                                             .decorations = false,
                                             .closable = false,
                                             .title = "Fixed"});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(fixed, nullptr);
    // Each query is asked twice, without a label for "main" and with the label "fixed". The fixed
    // window still counts as maximizable and minimizable: those flags are kept apart from
    // resizable.
    const struct {
        std::string command;
        json plain, fixed;
    } states[] = {
        {"title", "Ormentaplan", "Fixed"}, {"is_visible", true, false},
        {"is_resizable", true, false},     {"is_decorated", true, false},
        {"is_closable", true, false},      {"is_maximizable", true, true},
        {"is_minimizable", true, true},    {"is_enabled", true, true},
        {"is_fullscreen", false, false},   {"is_minimized", false, false},
        {"is_maximized", false, false},    {"is_always_on_top", false, false},
    };
    for (const auto& state : states) {
        EXPECT_EQ(window(state.command), state.plain) << state.command;
        EXPECT_EQ(window(state.command, {{"label", "fixed"}}), state.fixed) << state.command;
    }

    // The window-changing commands (refused to pages by the permission table) do change it.
    const struct {
        // Each setter takes its argument under the key `value` and answers null, so the paired
        // query is what proves the change. The new values are the opposite of what the first table
        // found on this window.
        std::string command;
        json value;
        std::string query;
        json expected;
    } changes[] = {
        {"set_title", "Renamed", "title", "Renamed"},
        {"set_resizable", false, "is_resizable", false},
        {"set_decorations", false, "is_decorated", false},
        {"set_closable", false, "is_closable", false},
        {"set_maximizable", false, "is_maximizable", false},
        {"set_minimizable", false, "is_minimizable", false},
        {"set_enabled", false, "is_enabled", false},
    };
    for (const auto& change : changes) {
        EXPECT_EQ(window(change.command, {{"value", change.value}}), json(nullptr))
            << change.command;
        EXPECT_EQ(window(change.query), change.expected) << change.command;
    }
    window("hide");
    EXPECT_EQ(window("is_visible"), false);
    // A value of the wrong type is refused and not converted to the text "3".
    EXPECT_EQ(call(*window_, "set_title", {{"value", 3}}).error(),
              "invalid args `value` for command `set_title`: invalid type: integer `3`, expected a "
              "string");
}

// Without a window manager GTK applies the state of a window that is realized but not shown
// itself, which makes the toggle observable here.
TEST_F(WindowFamily, ToggleMaximizeOnlyWhenResizable) {
    GtkWindow* resizable = open_window("main", {.visible = false});
    GtkWindow* fixed = open_window("fixed", {.visible = false, .resizable = false});
    ASSERT_NE(resizable, nullptr);
    ASSERT_NE(fixed, nullptr);
    // Realizing creates the window's native resources without showing it, the state in which GTK
    // applies maximizing itself.
    gtk_widget_realize(GTK_WIDGET(resizable));
    gtk_widget_realize(GTK_WIDGET(fixed));

    EXPECT_EQ(window("internal_toggle_maximize"), json(nullptr));
    // The null answer only says the request was made; the state follows while the main loop runs,
    // hence the polling.
    EXPECT_TRUE(pump_until([&] { return gtk_window_is_maximized(resizable); }));
    EXPECT_EQ(window("is_maximized"), true);
    // The same command must now restore the window, so it has to look at the current state and not
    // always maximize.
    window("internal_toggle_maximize");
    EXPECT_TRUE(pump_until([&] { return !gtk_window_is_maximized(resizable); }));
    EXPECT_EQ(window("is_maximized"), false);

    window("internal_toggle_maximize", {{"label", "fixed"}});
    // No change can be polled for here. The wait gives an unwanted maximize time to show before
    // the check.
    pump(std::chrono::milliseconds(100));
    EXPECT_EQ(window("is_maximized", {{"label", "fixed"}}), false);
}

TEST_F(WindowFamily, ThemeFollowsTheGtkThemeName) {
    ASSERT_NE(open_window("main"), nullptr);
    GtkSettings* settings = gtk_settings_get_default();
    gchar* original = nullptr;
    // g_object_get() returns a copy of the string that the test owns, so it is freed with g_free()
    // at the end.
    g_object_get(settings, "gtk-theme-name", &original, nullptr);
    // What counts is a hyphen followed by a dark suffix. "darkness" contains the word but not the
    // hyphen and stays light.
    const struct {
        const char* gtk_theme;
        const char* theme;
    } cases[] = {{"Adwaita", "light"},
                 {"Adwaita-dark", "dark"},
                 {"Arc-Dark", "dark"},
                 {"Materia-Darker", "dark"},
                 {"darkness", "light"}};
    for (const auto& c : cases) {
        g_object_set(settings, "gtk-theme-name", c.gtk_theme, nullptr);
        // EXPECT lets the loop finish and reach the restore below. An ASSERT would return from the
        // test with the theme still changed.
        EXPECT_EQ(window("theme"), c.theme) << c.gtk_theme;
    }
    // The settings object is shared by the whole process, so without this later tests would run
    // under "darkness".
    g_object_set(settings, "gtk-theme-name", original, nullptr);
    g_free(original);
}

TEST_F(WindowFamily, ActsOnTheLabelledWindowOrTheCaller) {
    ASSERT_NE(open_window("main", {.title = "Main"}), nullptr);
    ASSERT_NE(open_window("other", {.visible = false, .title = "Other"}), nullptr);

    // Hidden windows are listed too, and the array comparison also fixes the order.
    EXPECT_EQ(window("get_all_windows"), json({"main", "other"}));
    EXPECT_EQ(window("title"), "Main");
    EXPECT_EQ(window("title", {{"label", "other"}}), "Other");
    // With no label in the arguments, the caller's own window is the target.
    EXPECT_EQ(ok(*window_, "title", json::object(), "other"), "Other");
    EXPECT_EQ(call(*window_, "title", {{"label", "gone"}}).error(), host::window_not_found_message);
    // A caller without a window gets the same message as a label that names none.
    EXPECT_EQ(call(*window_, "is_visible", json::object(), "ghost").error(),
              host::window_not_found_message);
    // A label of the wrong type is an error. It is not treated as absent, which would quietly act
    // on the caller's window.
    EXPECT_EQ(
        call(*window_, "title", {{"label", 5}}).error(),
        "invalid args `label` for command `title`: invalid type: integer `5`, expected a string");

    // Each entry names its window and itself, and here both labels are the same.
    EXPECT_EQ(ok(*webview_, "get_all_webviews"),
              json({{{"window_label", "main"}, {"label", "main"}},
                    {{"window_label", "other"}, {"label", "other"}}}));
    EXPECT_EQ(call(*webview_, "webview_size", {{"label", "gone"}}).error(),
              host::webview_not_found_message);
    // The inspector is not built in: the toggle answers and changes nothing.
    EXPECT_EQ(ok(*webview_, "internal_toggle_devtools"), json(nullptr));
    // Still two entries, so the toggle opened no further web view.
    EXPECT_EQ(ok(*webview_, "get_all_webviews").size(), 2u);
    // Clearing browsing data answers once the engine is done.
    EXPECT_EQ(ok(*webview_, "clear_all_browsing_data", {{"label", "other"}}), json(nullptr));
}

}  // namespace
}  // namespace orm::test
