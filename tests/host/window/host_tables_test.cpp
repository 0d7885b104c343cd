// SPDX-License-Identifier: Apache-2.0
// The host's tables of windows, web views and web contexts on real GTK windows: a label in use
// is refused with nothing replaced, private web views get contexts of their own, and a host
// that ends takes its windows with it.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/gtk_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

// Creates windows through a real host and then compares its label tables, GTK objects and WebKit
// contexts. create() makes a hidden, unfocused window with one web view on about:blank, so a test
// varies just the labels, the data directory and the privacy flag. context_of() leads from a
// webview label to the context behind it. The tests work on host_ from the base fixture and pump
// the main loop where callbacks may still have to run.
class HostTables : public GtkHostTest {
  protected:
    Status create(const std::string& window_label, const std::string& webview_label,
                  std::optional<std::string> data_directory = std::nullopt,
                  bool incognito = false) {
        WindowConfig config;
        config.label = window_label;
        config.visible = false;
        config.focus = false;
        host::WebviewAttributes webview;
        webview.label = webview_label;
        webview.url = WindowUrl{WindowUrl::Kind::External, "about:blank"};
        webview.data_directory = std::move(data_directory);
        webview.incognito = incognito;
        webview.drag_drop = false;
        webview.focused = false;
        return host_->create_window(config, RgbaImage{}, std::move(webview));
    }
    // Gives null for a label without a view, and two nulls would compare equal, so callers assert
    // that create() succeeded before they compare contexts.
    WebKitWebContext* context_of(const std::string& webview_label) {
        WebKitWebView* view = host_->web_view(webview_label);
        return view ? webkit_web_view_get_context(view) : nullptr;
    }
};

TEST_F(HostTables, ALabelInUseIsRefusedAndTheWindowThatHasItStillCloses) {
    struct Case {
        const char* window_label;
        const char* webview_label;
        const char* error;
    };
    // Each case repeats one label and leaves the other new, so the window table and the web view
    // table have to refuse the clash separately.
    const std::vector<Case> cases = {
        {"main", "second", "a window with the label `main` already exists"},
        {"second", "main", "a webview with the label `main` already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window_label + std::string("/") + c.webview_label);
        ASSERT_TRUE(create("main", "main"));
        GtkWindow* window = host_->gtk_window("main");
        WebKitWebView* view = host_->web_view("main");

        const auto refused = create(c.window_label, c.webview_label);
        EXPECT_FALSE(refused);
        if (!refused) {
            EXPECT_EQ(refused.error(), c.error);
        }
        EXPECT_EQ(host_->window_labels(), std::vector<std::string>{"main"});
        EXPECT_EQ(host_->webview_labels(), std::vector<std::string>{"main"});
        // Comparing pointers shows that the refused call did not rebuild the window or the view
        // under the same label.
        EXPECT_EQ(host_->gtk_window("main"), window);
        EXPECT_EQ(host_->web_view("main"), view);
        // Lets callbacks left over from the refused call run while the first window still exists.
        pump(std::chrono::milliseconds(20));

        // The handlers of the window in use still reach a live record.
        gtk_widget_destroy(GTK_WIDGET(window));
        // Both tables must be empty before the next case, which creates `main` again on the same
        // host.
        EXPECT_TRUE(pump_until([&] { return host_->window_labels().empty(); }));
        EXPECT_TRUE(host_->webview_labels().empty());
    }
}

TEST_F(HostTables, WebViewsShareAContextOnlyWithTheSameDataDirectoryAndPrivacy) {
    TempDir data;
    const std::string directory = data.path().string();
    ASSERT_TRUE(create("plain", "plain"));
    ASSERT_TRUE(create("private", "private", std::nullopt, true));
    ASSERT_TRUE(create("plain2", "plain2"));
    ASSERT_TRUE(create("stored", "stored", directory));
    ASSERT_TRUE(create("stored-private", "stored-private", directory, true));
    ASSERT_TRUE(create("stored2", "stored2", directory));

    // A null data directory counts as a value of its own: views without one share a context, as do
    // views with the same directory.
    EXPECT_EQ(context_of("plain"), context_of("plain2"));
    EXPECT_EQ(context_of("stored"), context_of("stored2"));
    EXPECT_NE(context_of("plain"), context_of("private"));
    EXPECT_NE(context_of("stored"), context_of("stored-private"));
    // Two private views with different settings do not share a context either, and a data
    // directory does not stop a private context from being ephemeral.
    EXPECT_NE(context_of("private"), context_of("stored-private"));
    EXPECT_TRUE(webkit_web_context_is_ephemeral(context_of("private")));
    EXPECT_TRUE(webkit_web_context_is_ephemeral(context_of("stored-private")));
    EXPECT_FALSE(webkit_web_context_is_ephemeral(context_of("stored")));
}

TEST_F(HostTables, AHostThatEndsDestroysItsWindowsWithoutCallingBack) {
    ASSERT_TRUE(create("left", "left"));
    bool destroyed = false;
    // The handler cannot capture, since GTK takes a plain function pointer, so the flag travels as
    // user data. It has to outlive the window.
    g_signal_connect(
        host_->gtk_window("left"), "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
        &destroyed);
    host_.reset();
    EXPECT_TRUE(destroyed);
    // Runs the loop with the host gone, so a callback still queued against it would run here.
    pump(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace orm::test
