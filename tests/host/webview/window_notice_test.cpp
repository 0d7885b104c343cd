// SPDX-License-Identifier: Apache-2.0
// The window's own message in place of its page keeps the light or dark look the window shows,
// also when the desktop switches while it is up.

#include "host/webview/window_notice.hpp"

#include <gtest/gtest.h>

#include "tests/support/gtk_fixture.hpp"

namespace orm::test {
namespace {

class WindowNoticeLook : public GtkHostTest {
  protected:
    void TearDown() override {
        set_dark(false);
        GtkHostTest::TearDown();
    }
    static void set_dark(bool dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     dark ? TRUE : FALSE, nullptr);
    }
    // The first label inside `widget`, or null.
    static GtkWidget* label_in(GtkWidget* widget) {
        if (GTK_IS_LABEL(widget)) return widget;
        if (!GTK_IS_BOX(widget)) return nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        GtkWidget* found = nullptr;
        for (GList* item = children; item && !found; item = item->next)
            found = label_in(GTK_WIDGET(item->data));
        g_list_free(children);
        return found;
    }
    // The notice's text colour as GTK would draw it, as #rrggbb.
    static std::string label_colour(GtkWidget* notice) {
        GtkWidget* label = label_in(notice);
        if (!label) return "no label";
        GtkStyleContext* context = gtk_widget_get_style_context(label);
        GdkRGBA colour{};
        gtk_style_context_get_color(context, gtk_style_context_get_state(context), &colour);
        char text[8];
        g_snprintf(text, sizeof text, "#%02x%02x%02x", int(colour.red * 255 + 0.5),
                   int(colour.green * 255 + 0.5), int(colour.blue * 255 + 0.5));
        return text;
    }
    // The message the window shows in place of the view, or null.
    static GtkWidget* notice_of(WebKitWebView* view) {
        GtkWidget* box = host::window_box_of(view);
        if (!box) return nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        GtkWidget* found = nullptr;
        for (GList* item = children; item; item = item->next) {
            if (gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(item->data)),
                                            "orm-notice"))
                found = GTK_WIDGET(item->data);
        }
        g_list_free(children);
        return found;
    }
};

TEST_F(WindowNoticeLook, FollowsTheWindowsStyleWhileShown) {
    struct Case {
        bool dark_before;
        const char* before;
        const char* after_switch;
    };
    const Case cases[] = {{false, "#2e1f0a", "#f0e6d8"}, {true, "#f0e6d8", "#2e1f0a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dark_before ? "dark first" : "light first");
        set_dark(c.dark_before);
        const std::string label = c.dark_before ? "dark" : "light";
        open_window(label);
        WebKitWebView* view = host_->web_view(label);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(host::show_notice_instead_of(
            view,
            {.text = "Etwas ist schiefgegangen.", .button = "Erneut versuchen", .pressed = {}}));
        GtkWidget* notice = notice_of(view);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(label_colour(notice), c.before);
        set_dark(!c.dark_before);
        EXPECT_EQ(label_colour(notice), c.after_switch);
    }
}

}  // namespace
}  // namespace orm::test
