// SPDX-License-Identifier: Apache-2.0
// Drags over a web view. Files dragged in from another program are the host's: they become
// window events, one main-loop turn later once GTK has handed over the paths, and never reach
// the page. Every other drag (the page's own, links and text from elsewhere) is the engine's.
#include <chrono>
#include <string>
#include <vector>

#include "base/url/url.hpp"
#include "host/window/host_impl.hpp"

namespace orm::host {

namespace {

// Who answers a drag, kept on its GdkDragContext: a drag from another program that offers URIs
// is the host's once its data show that it brings local files, which never reach the page.
enum class DragOwner { unknown, asking, host, engine };
constexpr const char* owner_key = "ormentaplan-drag-owner";
constexpr const char* dropped_before_data_key = "ormentaplan-drag-dropped";
constexpr const char* left_before_data_key = "ormentaplan-drag-left";

DragOwner owner_of(GdkDragContext* context) {
    return static_cast<DragOwner>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(context), owner_key)));
}

void set_owner(GdkDragContext* context, DragOwner owner) {
    g_object_set_data(G_OBJECT(context), owner_key, GINT_TO_POINTER(static_cast<int>(owner)));
}

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

// What the engine was handed in its last drop from another program: the engine loads a dropped
// link the page leaves alone, and that load must not take the window away from the site.
struct EngineDrop {
    GdkDragContext* drag = nullptr;  // compared only, never touched
    std::vector<std::string> targets;
    bool dropped = false;
    std::chrono::steady_clock::time_point at;
};
constexpr const char* engine_drop_key = "ormentaplan-engine-drop";
constexpr auto engine_drop_lifetime = std::chrono::seconds(5);

EngineDrop& engine_drop_of(GtkWidget* widget) {
    auto* drop = static_cast<EngineDrop*>(g_object_get_data(G_OBJECT(widget), engine_drop_key));
    if (!drop) {
        drop = new EngineDrop;
        g_object_set_data_full(G_OBJECT(widget), engine_drop_key, drop,
                               [](gpointer p) { delete static_cast<EngineDrop*>(p); });
    }
    return *drop;
}

std::string normalized(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    auto url = Url::parse(text);
    return url ? url->href() : std::string(text);
}

// The engine asks for the data while the pointer moves, before any drop.
void remember_dragged(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data) {
    auto& drop = engine_drop_of(widget);
    if (drop.drag != context) drop = EngineDrop{context, {}, false, {}};
    if (GStrvPtr uris{gtk_selection_data_get_uris(data)}) {
        for (char** uri = uris.get(); *uri; ++uri) drop.targets.push_back(normalized(*uri));
    }
    if (auto* text = gtk_selection_data_get_text(data)) {
        GCharPtr owned(reinterpret_cast<char*>(text));
        drop.targets.push_back(normalized(owned.get()));
    }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* drop = static_cast<EngineDrop*>(g_object_get_data(G_OBJECT(view), engine_drop_key));
    if (!drop || !drop->dropped) return FALSE;
    if (std::chrono::steady_clock::now() - drop->at > engine_drop_lifetime) {
        *drop = EngineDrop{};
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER)
        return FALSE;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    const std::string target = normalized(uri);
    for (const auto& dropped : drop->targets) {
        if (dropped == target) {
            *drop = EngineDrop{};
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// The local files among the dragged URIs.
std::vector<std::string> dragged_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    GStrvPtr uris(gtk_selection_data_get_uris(data));
    if (!uris) return paths;
    for (char** uri = uris.get(); *uri; ++uri) {
        GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) paths.emplace_back(path.get());
    }
    return paths;
}

void post_enter(WebView* record, std::vector<std::string> paths, int x, int y) {
    post_to_main(record->guard(), [record, paths = std::move(paths), x, y] {
        record->host().delegate().window_event(record->window_label(),
                                               window_event::DragEnter{paths, {x, y}});
    });
}

void post_drop(WebView* record, std::vector<std::string> paths, int x, int y) {
    post_to_main(record->guard(), [record, paths = std::move(paths), x, y] {
        record->host().delegate().window_event(record->window_label(),
                                               window_event::DragDrop{paths, {x, y}});
    });
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    auto& drag = record->drag();
    // Host events carry physical pixels; GTK gives logical ones.
    const int scale = gtk_widget_get_scale_factor(widget);
    x *= scale;
    y *= scale;
    switch (owner_of(context)) {
        case DragOwner::unknown:
            // A drag this program started is the page's own.
            if (gtk_drag_get_source_widget(context) || !offers_uri_list(context)) {
                set_owner(context, DragOwner::engine);
                return FALSE;
            }
            set_owner(context, DragOwner::asking);
            drag = DragState{};
            drag.x = drag.enter_x = x;
            drag.y = drag.enter_y = y;
            drag.time = time;
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            gtk_drag_get_data(widget, context, uri_list_atom(), time);
            return TRUE;
        case DragOwner::asking:
            drag.x = x;
            drag.y = y;
            drag.time = time;
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            return TRUE;
        case DragOwner::engine:
            return FALSE;
        case DragOwner::host:
            break;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    drag.x = x;
    drag.y = y;
    drag.inside = true;
    post_to_main(record->guard(), [record, x, y] {
        record->host().delegate().window_event(record->window_label(),
                                               window_event::DragOver{{x, y}});
    });
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer user_data) {
    if (owner_of(context) == DragOwner::asking)
        g_object_set_data(G_OBJECT(context), left_before_data_key, GINT_TO_POINTER(1));
    if (owner_of(context) != DragOwner::host) return;
    auto* record = static_cast<WebView*>(user_data);
    record->drag().inside = false;
    // GTK reports leave right before a drop; the queued leave is dropped when a drop follows.
    post_to_main(record->guard(), [record] {
        if (record->drag().dropped || record->drag().inside) return;
        record->host().delegate().window_event(record->window_label(), window_event::DragLeave{});
    });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    auto& drag = record->drag();
    const int scale = gtk_widget_get_scale_factor(widget);
    switch (owner_of(context)) {
        case DragOwner::unknown:
        case DragOwner::engine:
            if (!gtk_drag_get_source_widget(context)) {
                auto& drop = engine_drop_of(widget);
                if (drop.drag != context) drop = EngineDrop{context, {}, false, {}};
                drop.dropped = true;
                drop.at = std::chrono::steady_clock::now();
            }
            return FALSE;
        case DragOwner::asking:
            drag.x = x * scale;
            drag.y = y * scale;
            drag.time = time;
            g_object_set_data(G_OBJECT(context), dropped_before_data_key, GINT_TO_POINTER(1));
            return TRUE;
        case DragOwner::host:
            break;
    }
    drag.x = x * scale;
    drag.y = y * scale;
    drag.dropped = true;
    drag.want_drop = true;
    drag.time = time;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

// GTK passes 0,0 here for data asked for during motion; the positions come from motion and drop.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    auto& drag = record->drag();
    switch (owner_of(context)) {
        case DragOwner::unknown:
        case DragOwner::engine:
            if (!gtk_drag_get_source_widget(context)) remember_dragged(widget, context, data);
            return;
        case DragOwner::asking: {
            auto paths = dragged_paths(data);
            const bool dropped =
                g_object_get_data(G_OBJECT(context), dropped_before_data_key) != nullptr;
            if (paths.empty()) {
                // Links and text from another program are the page's; a drop that came before
                // this answer is lost, as the engine never saw the drag.
                set_owner(context, DragOwner::engine);
                if (dropped) gtk_drag_finish(context, FALSE, FALSE, time);
                return;
            }
            set_owner(context, DragOwner::host);
            const bool left = g_object_get_data(G_OBJECT(context), left_before_data_key) != nullptr;
            if (left && !dropped) return;
            drag.inside = !dropped;
            post_enter(record, paths, drag.enter_x, drag.enter_y);
            if (dropped) {
                drag.dropped = true;
                gtk_drag_finish(context, TRUE, FALSE, time);
                post_drop(record, std::move(paths), drag.x, drag.y);
            } else {
                gdk_drag_status(context, GDK_ACTION_COPY, drag.time);
            }
            return;
        }
        case DragOwner::host:
            break;
    }
    if (!drag.want_drop) return;
    drag.want_drop = false;
    drag.inside = false;
    auto paths = dragged_paths(data);
    gtk_drag_finish(context, TRUE, FALSE, time);
    post_drop(record, std::move(paths), drag.x, drag.y);
}

}  // namespace

void Host::Impl::connect_drag_signals(WebView& record) {
    // The engine's own drop targets stay: the page's drags and drops need all of them.
    GtkWidget* widget = GTK_WIDGET(record.view());
    record.connect(widget, "drag-motion", G_CALLBACK(on_drag_motion));
    record.connect(widget, "drag-leave", G_CALLBACK(on_drag_leave));
    record.connect(widget, "drag-drop", G_CALLBACK(on_drag_drop));
    record.connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received));
    record.connect(widget, "decide-policy", G_CALLBACK(on_decide_policy));
}

}  // namespace orm::host
