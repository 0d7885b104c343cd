// SPDX-License-Identifier: Apache-2.0
#include "host/webview/find_bar.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/webview/window_notice.hpp"

namespace orm::host {

namespace {

// Builds a search bar for a web view on first use and connects it to the view's
// WebKitFindController. Typing starts a count and a search; the controller answers later through
// signals, which fill the count label. Buttons and keys step through the matches or close the bar,
// which only hides it, so the next opening finds the same widgets and text. One record per view,
// stored on the view under this key, is the data of the handlers, so they must be disconnected
// before it is freed.
constexpr const char* bar_key = "ormentaplan-find-bar";
constexpr guint32 find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

struct FindBar {
    WebKitWebView* view = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* count = nullptr;
    // The view's destroy handler walks this list to disconnect the widgets. A new widget whose
    // signals carry the record must be added here, or it could call into freed memory.
    std::vector<GtkWidget*> controls;  // what calls back into this record
};

std::string matches_text(guint matches) {
    if (matches == 0) return "Keine Treffer";
    return std::to_string(matches) + " Treffer";
}

WebKitFindController* finder(const FindBar& bar) {
    return webkit_web_view_get_find_controller(bar.view);
}

void on_search_changed(GtkSearchEntry* entry, gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    // An empty entry has nothing to look for: the running search ends, its highlighting goes and
    // the old count is cleared.
    if (!text || !*text) {
        webkit_find_controller_search_finish(finder(*bar));
        gtk_label_set_text(GTK_LABEL(bar->count), "");
        return;
    }
    // Two separate requests: the first only counts and answers through on_counted, the second
    // highlights and moves to a match. They share the same options so that the count fits the
    // matches being stepped through; G_MAXUINT sets no practical limit on either.
    webkit_find_controller_count_matches(finder(*bar), text, find_options, G_MAXUINT);
    webkit_find_controller_search(finder(*bar), text, find_options, G_MAXUINT);
}

void on_counted(WebKitFindController*, guint matches, gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    gtk_label_set_text(GTK_LABEL(bar->count), matches_text(matches).c_str());
}

void on_not_found(WebKitFindController*, gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    gtk_label_set_text(GTK_LABEL(bar->count), matches_text(0).c_str());
}

void next(FindBar& bar) {
    // Stepping needs a search that was started with a text, and on_search_changed ends the search
    // when the entry is empty.
    if (*gtk_entry_get_text(GTK_ENTRY(bar.entry))) webkit_find_controller_search_next(finder(bar));
}

void previous(FindBar& bar) {
    if (*gtk_entry_get_text(GTK_ENTRY(bar.entry)))
        webkit_find_controller_search_previous(finder(bar));
}

void close_bar(FindBar& bar) {
    webkit_find_controller_search_finish(finder(bar));
    gtk_widget_hide(bar.bar);
    // The hidden entry can no longer take keys, so the keyboard goes back to the page.
    gtk_widget_grab_focus(GTK_WIDGET(bar.view));
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* bar = static_cast<FindBar*>(data);
    // The mask drops Caps Lock and Num Lock, so Shift+Enter is still recognised while Num Lock is
    // on.
    const guint modifiers =
        event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
        if (modifiers == GDK_SHIFT_MASK) {
            previous(*bar);
        } else {
            // Enter with any other modifiers, or none, goes forward.
            next(*bar);
        }
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape) {
        close_bar(*bar);
        return TRUE;
    }
    // Other keys go on to the entry, which needs them for typing.
    return FALSE;
}

GtkWidget* button(const char* label, GCallback clicked, FindBar* bar) {
    GtkWidget* widget = gtk_button_new_with_label(label);
    gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
    // Swapped, so the callback gets the record as its first argument instead of the button. That
    // is why the lambdas in make_bar take just a FindBar; their unary plus makes them plain
    // function pointers, which G_CALLBACK can cast.
    g_signal_connect_swapped(widget, "clicked", clicked, bar);
    bar->controls.push_back(widget);
    return widget;
}

FindBar* make_bar(WebKitWebView* view, GtkBox* box) {
    auto* bar = new FindBar;
    bar->view = view;
    bar->bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(bar->bar), 4);
    gtk_widget_set_name(bar->bar, "find-bar");

    bar->entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Auf der Seite suchen");
    gtk_widget_set_size_request(bar->entry, 260, -1);
    atk_object_set_name(gtk_widget_get_accessible(bar->entry), "Auf der Seite suchen");
    bar->count = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(bar->bar), bar->entry, FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(bar->bar),
        button("Vorheriger Treffer", G_CALLBACK(+[](FindBar* b) { previous(*b); }), bar), FALSE,
        FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar->bar),
                       button("Nächster Treffer", G_CALLBACK(+[](FindBar* b) { next(*b); }), bar),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar->bar), bar->count, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(bar->bar),
                     button("Schließen", G_CALLBACK(+[](FindBar* b) { close_bar(*b); }), bar),
                     FALSE, FALSE, 0);

    g_signal_connect(bar->entry, "search-changed", G_CALLBACK(on_search_changed), bar);
    g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(on_entry_key), bar);
    bar->controls.push_back(bar->entry);
    WebKitFindController* controller = webkit_web_view_get_find_controller(view);
    g_signal_connect(controller, "counted-matches", G_CALLBACK(on_counted), bar);
    g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_not_found), bar);

    gtk_box_pack_end(box, bar->bar, FALSE, FALSE, 0);
    // The view owns the record from here on: replacing the value under the key, or finalizing the
    // view, runs the delete.
    g_object_set_data_full(G_OBJECT(view), bar_key, bar,
                           [](gpointer p) { delete static_cast<FindBar*>(p); });
    // The bar goes with the view: the controller's signals and the bar's widgets.
    g_signal_connect(
        view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
            WebKitWebView* gone = WEBKIT_WEB_VIEW(widget);
            auto* data = static_cast<FindBar*>(g_object_get_data(G_OBJECT(gone), bar_key));
            // GTK may emit destroy more than once for a widget; the second time the key is already
            // empty.
            if (!data) return;
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(gone), data);
            // The bar's widgets may outlive the view for a moment (its entry's delayed search).
            for (GtkWidget* control : data->controls)
                g_signal_handlers_disconnect_by_data(control, data);
            // Clearing the key deletes the record, so this has to come after all the disconnecting
            // above.
            g_object_set_data(G_OBJECT(gone), bar_key, nullptr);
        }),
        nullptr);
    return bar;
}

}  // namespace

void open_find_bar(WebKitWebView* view) {
    auto* bar = static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), bar_key));
    if (!bar) {
        GtkWidget* box = window_box_of(view);
        if (!box) return;
        bar = make_bar(view, GTK_BOX(box));
    }
    gtk_widget_show_all(bar->bar);
    gtk_widget_grab_focus(bar->entry);
    // Text left from the last search is selected, so typing replaces it.
    gtk_editable_select_region(GTK_EDITABLE(bar->entry), 0, -1);
}

}  // namespace orm::host
