// SPDX-License-Identifier: Apache-2.0
#include "host/window/page_close.hpp"

namespace orm::host {

namespace {

// What a window waiting for its pages keeps, on the window itself: it goes with the window.
struct PendingClose {
    GtkWidget* window = nullptr;
    guint timeout = 0;
    std::vector<WebKitWebView*> watched;
    ~PendingClose() {
        if (timeout) g_source_remove(timeout);
        for (WebKitWebView* view : watched) g_signal_handlers_disconnect_by_data(view, this);
    }
};
constexpr const char* pending_key = "ormentaplan-pending-close";

gboolean on_answer_late(gpointer data) {
    auto* pending = static_cast<PendingClose*>(data);
    pending->timeout = 0;
    gtk_widget_destroy(pending->window);
    return G_SOURCE_REMOVE;
}

// Once the engine shows its "leave this page?" question, the user answers, not the clock.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* pending = static_cast<PendingClose*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) ==
            WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM &&
        pending->timeout) {
        g_source_remove(pending->timeout);
        pending->timeout = 0;
    }
    return FALSE;
}

void on_view_gone(gpointer data, GObject* view) {
    auto* pending = static_cast<PendingClose*>(data);
    std::erase(pending->watched, reinterpret_cast<WebKitWebView*>(view));
}

}  // namespace

void close_window_asking_pages(GtkWidget* window, const std::vector<WebKitWebView*>& views) {
    if (views.empty()) {
        gtk_widget_destroy(window);
        return;
    }
    for (WebKitWebView* view : views) {
        if (!webkit_web_view_get_is_web_process_responsive(view)) {
            gtk_widget_destroy(window);
            return;
        }
    }
    auto* pending = static_cast<PendingClose*>(g_object_get_data(G_OBJECT(window), pending_key));
    if (!pending) {
        pending = new PendingClose;
        pending->window = window;
        g_object_set_data_full(G_OBJECT(window), pending_key, pending, [](gpointer p) {
            auto* closing = static_cast<PendingClose*>(p);
            for (WebKitWebView* view : closing->watched)
                g_object_weak_unref(G_OBJECT(view), on_view_gone, closing);
            delete closing;
        });
        // A window destroyed by other means takes its wait with it.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                             g_object_set_data(G_OBJECT(gone), pending_key, nullptr);
                         }),
                         nullptr);
        for (WebKitWebView* view : views) {
            pending->watched.push_back(view);
            g_object_weak_ref(G_OBJECT(view), on_view_gone, pending);
            g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), pending);
        }
    }
    // Asked again (the close button once more after "stay"), the clock starts anew.
    if (pending->timeout) g_source_remove(pending->timeout);
    pending->timeout = g_timeout_add_seconds(static_cast<guint>(page_close_answer_limit.count()),
                                             on_answer_late, pending);
    for (WebKitWebView* view : views) webkit_web_view_try_close(view);
}

}  // namespace orm::host
