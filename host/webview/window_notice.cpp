// SPDX-License-Identifier: Apache-2.0
#include "host/webview/window_notice.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <utility>

#include "host/gobject_ptr.hpp"
#include "host/webview/color_scheme.hpp"

namespace orm::host {

namespace {

// What the window's box holds for the view: the view itself, or the overlay around it.
GtkWidget* box_child_of(WebKitWebView* view) {
    // `child` trails `parent` by one step, so what is returned sits directly in the box. With box
    // > overlay > view, the first parent is the overlay and no box; the next is the box, and the
    // overlay is returned.
    GtkWidget* child = GTK_WIDGET(view);
    for (GtkWidget* parent = gtk_widget_get_parent(child); parent;
         child = parent, parent = gtk_widget_get_parent(parent)) {
        if (GTK_IS_BOX(parent)) return child;
    }
    return nullptr;
}

constexpr const char* dismiss_label = "Ausblenden";
// Set as the bar's accessible name and never drawn; the message itself goes into the accessible
// description.
constexpr const char* notice_name = "Hinweis";

// In the colours of the program's own pages, so the window keeps its look.
constexpr const char* notice_css =
    ".orm-notice { background-color: #f7f2eb; }"
    ".orm-notice label { color: #2e1f0a; }"
    ".orm-notice.dark { background-color: #1c1712; }"
    ".orm-notice.dark label { color: #f0e6d8; }";
constexpr const char* dark_class = "dark";

// One per button, on the heap. The "clicked" connection owns it and frees it through free_pressed.
struct Pressed {
    GtkWidget* notice = nullptr;
    WebKitWebView* view = nullptr;  // shown again on press; null when it stays as it is
    std::function<void()> pressed;
};

void on_clicked(GtkButton*, gpointer data) {
    auto* state = static_cast<Pressed*>(data);
    // Destroying the notice frees `state`.
    auto pressed = std::move(state->pressed);
    // Read before the destroy, as `state` must not be used after it. Null here if the view went
    // away while the notice was up.
    WebKitWebView* view = state->view;
    gtk_widget_destroy(state->notice);
    if (view) {
        // Looked up again at the press: the hidden widget may be the overlay around the view, and
        // showing the view alone would leave it invisible inside a hidden parent.
        if (GtkWidget* child = box_child_of(view)) gtk_widget_show(child);
        gtk_widget_show(GTK_WIDGET(view));
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
    if (!pressed) return;
    // GTK calls this handler from C code, which an exception must not unwind through.
    try {
        pressed();
    } catch (const std::exception&) {
        // Nothing is left half done: the view shows again either way.
    }
}

// Runs when the view is disposed. Clearing the pointer keeps on_clicked off a dead view and tells
// free_pressed that the weak reference is already used up.
void on_view_gone(gpointer data, GObject*) {
    static_cast<Pressed*>(data)->view = nullptr;
}

void free_pressed(gpointer data, GClosure*) {
    auto* state = static_cast<Pressed*>(data);
    // The function and data must match those given to g_object_weak_ref. Left in place, the weak
    // reference would later write into the deleted state.
    if (state->view) g_object_weak_unref(G_OBJECT(state->view), on_view_gone, state);
    delete state;
}

// The notice's colours follow the window's light or dark style while it is shown.
void follow_theme(GtkWidget* widget) {
    GtkSettings* settings = gtk_settings_get_default();
    // The `+` makes the lambda a plain function pointer, which G_CALLBACK needs; the widget
    // therefore comes in as `data`, not as a capture.
    const auto update = +[](GObject*, GParamSpec*, gpointer data) {
        GtkStyleContext* context = gtk_widget_get_style_context(GTK_WIDGET(data));
        if (shows_dark_theme(gtk_settings_get_default()))
            gtk_style_context_add_class(context, dark_class);
        else
            gtk_style_context_remove_class(context, dark_class);
    };
    // Called once by hand, since "notify" fires only on later changes.
    update(nullptr, nullptr, widget);
    if (!settings) return;
    // Disconnected when the notice goes.
    g_signal_connect_object(settings, "notify::gtk-application-prefer-dark-theme",
                            G_CALLBACK(update), widget, GConnectFlags(0));
    g_signal_connect_object(settings, "notify::gtk-theme-name", G_CALLBACK(update), widget,
                            GConnectFlags(0));
}

// A provider added to one style context does not reach the widget's children, so the area and its
// label each pass through here. The button does not, and keeps the theme's look.
void style(GtkWidget* widget) {
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), notice_css, -1, nullptr);
    // The context takes its own reference, so the local one can end with this function.
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "orm-notice");
    follow_theme(widget);
}

void connect_button(GtkWidget* button, GtkWidget* notice, WebKitWebView* shown_again,
                    std::function<void()> pressed) {
    auto* state = new Pressed{notice, shown_again, std::move(pressed)};
    // The view can be destroyed while the notice still stands, so the state is told of it rather
    // than holding the view alive.
    if (shown_again) g_object_weak_ref(G_OBJECT(shown_again), on_view_gone, state);
    g_signal_connect_data(button, "clicked", G_CALLBACK(on_clicked), state, free_pressed,
                          GConnectFlags(0));
}

}  // namespace

// box_child_of stops just below the box, so the parent of its result is the box itself.
GtkWidget* window_box_of(WebKitWebView* view) {
    GtkWidget* child = box_child_of(view);
    return child ? gtk_widget_get_parent(child) : nullptr;
}

bool show_notice_instead_of(WebKitWebView* view, WindowNotice notice) {
    GtkWidget* shown = box_child_of(view);
    // Leaves before any widget is made, so nothing has to be undone.
    if (!shown) return false;
    GtkBox* box = GTK_BOX(gtk_widget_get_parent(shown));
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    style(area);
    GtkWidget* label = gtk_label_new(notice.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    style(label);
    GtkWidget* button = gtk_button_new_with_label(notice.button.c_str());
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    // The outer area fills the whole place with the background, while this inner box keeps its
    // natural size in the middle.
    GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(centre, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(centre), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(centre), button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), centre, TRUE, TRUE, 0);
    connect_button(button, area, view, std::move(notice.pressed));

    // A hidden view stops showing the last frame of a page that is gone.
    gtk_widget_hide(shown);
    // Expand and fill give the area the room that the hidden widget, still packed in the box, no
    // longer takes.
    gtk_box_pack_start(box, area, TRUE, TRUE, 0);
    // Only on the area: on the box it would show the hidden view again.
    gtk_widget_show_all(area);
    // The hidden view can no longer take keys; with the focus here, the keyboard can press the
    // button at once.
    gtk_widget_grab_focus(button);
    return true;
}

void show_window_notice(GtkWidget* box, const std::string& text) {
    GtkWidget* bar = gtk_info_bar_new_with_buttons(dismiss_label, GTK_RESPONSE_CLOSE, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    AtkObject* accessible = gtk_widget_get_accessible(bar);
    atk_object_set_name(accessible, notice_name);
    atk_object_set_description(accessible, text.c_str());
    // The response id is ignored, so any answer removes the bar and gives its height back to the
    // page.
    g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* answered, gint, gpointer) {
                         gtk_widget_destroy(GTK_WIDGET(answered));
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    // Packing appends at the end; moving to position 0 puts the bar on top, and a later notice
    // above an earlier one.
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
}

}  // namespace orm::host
