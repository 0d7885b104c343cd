// SPDX-License-Identifier: Apache-2.0
#include "host/webview/keys.hpp"

#include <gtk/gtk.h>

#include <string>

#include "host/gobject_ptr.hpp"
#include "host/webview/find_bar.hpp"

namespace orm::host {

namespace {

// What reload needs to know of the page: whether it answers a form sent with POST, and the
// last address reached by GET, which reload loads instead of sending the form again.
struct LoadHistory {
    std::string decided_uri;
    bool decided_post = false;
    bool showing_post = false;
    std::string last_get;
};
constexpr const char* history_key = "ormentaplan-load-history";

LoadHistory& history_of(WebKitWebView* view) {
    auto* history = static_cast<LoadHistory*>(g_object_get_data(G_OBJECT(view), history_key));
    if (!history) {
        history = new LoadHistory;
        g_object_set_data_full(G_OBJECT(view), history_key, history,
                               [](gpointer p) { delete static_cast<LoadHistory*>(p); });
    }
    return *history;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!request) return FALSE;
    auto& history = history_of(view);
    const char* uri = webkit_uri_request_get_uri(request);
    const char* method = webkit_uri_request_get_http_method(request);
    history.decided_uri = uri ? uri : "";
    history.decided_post = method && g_ascii_strcasecmp(method, "POST") == 0;
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    auto& history = history_of(view);
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
        case WEBKIT_LOAD_REDIRECTED:
            // A form's answer that redirects is fetched with GET.
            history.decided_post = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The view's address is the new page's only from here on.
            history.showing_post = history.decided_post && uri && history.decided_uri == uri;
            if (!history.showing_post && uri) history.last_get = uri;
            break;
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_FINISHED:
            break;
    }
}

void reload(WebKitWebView* view) {
    const auto& history = history_of(view);
    if (history.showing_post && !history.last_get.empty()) {
        webkit_web_view_load_uri(view, history.last_get.c_str());
    } else {
        webkit_web_view_reload(view);
    }
}

void print(WebKitWebView* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
    webkit_print_operation_run_dialog(operation.get(),
                                      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
}

// Connected after the engine's own handler: it sees only what the page did not take.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(widget);
    const guint modifiers =
        event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    const guint key = gdk_keyval_to_lower(event->keyval);
    if (modifiers == 0 && key == GDK_KEY_F5) {
        reload(view);
        return TRUE;
    }
    if (modifiers != GDK_CONTROL_MASK) return FALSE;
    switch (key) {
        case GDK_KEY_r:
            reload(view);
            return TRUE;
        case GDK_KEY_w:
        case GDK_KEY_q: {
            GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
            // As the window manager's close button: the window's listeners and the page decide.
            if (GTK_IS_WINDOW(toplevel)) gtk_window_close(GTK_WINDOW(toplevel));
            return TRUE;
        }
        case GDK_KEY_f:
            open_find_bar(view);
            return TRUE;
        case GDK_KEY_p:
            print(view);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void handle_unhandled_keys(WebKitWebView* view) {
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace orm::host
