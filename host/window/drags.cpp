// SPDX-License-Identifier: Apache-2.0
// File drags onto a web view, raised as window events one main-loop turn later, once GTK has
// handed over the dragged paths.
#include <string>
#include <vector>

#include "host/window/host_impl.hpp"

namespace orm::host {

namespace {

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    auto& drag = record->drag();
    // Host events carry physical pixels; GTK gives logical ones.
    const int scale = gtk_widget_get_scale_factor(widget);
    x *= scale;
    y *= scale;
    drag.x = x;
    drag.y = y;
    if (!drag.inside) {
        drag.inside = true;
        drag.dropped = false;
        drag.want_enter = true;
        drag.enter_x = x;
        drag.enter_y = y;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (!drag.want_enter) {
        post_to_main(record->guard(), [record, x, y] {
            record->host().delegate().window_event(record->window_label(),
                                                   window_event::DragOver{{x, y}});
        });
    }
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer user_data) {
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
    drag.x = x * scale;
    drag.y = y * scale;
    drag.dropped = true;
    drag.want_drop = true;
    drag.time = time;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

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

// GTK passes 0,0 here for data asked for during motion; the positions come from motion and drop.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint time, gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    auto& drag = record->drag();
    const int x = drag.x, y = drag.y;
    auto paths = dragged_paths(data);
    if (drag.want_enter) {
        drag.want_enter = false;
        post_to_main(record->guard(), [record, paths, x = drag.enter_x, y = drag.enter_y] {
            record->host().delegate().window_event(record->window_label(),
                                                   window_event::DragEnter{paths, {x, y}});
        });
    }
    if (drag.want_drop) {
        drag.want_drop = false;
        drag.inside = false;
        gtk_drag_finish(context, TRUE, FALSE, time);
        post_to_main(record->guard(), [record, paths = std::move(paths), x, y] {
            record->host().delegate().window_event(record->window_label(),
                                                   window_event::DragDrop{paths, {x, y}});
        });
    }
}

}  // namespace

void Host::Impl::connect_drag_signals(WebView& record) {
    GtkWidget* widget = GTK_WIDGET(record.view());
    static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
    record.connect(widget, "drag-motion", G_CALLBACK(on_drag_motion));
    record.connect(widget, "drag-leave", G_CALLBACK(on_drag_leave));
    record.connect(widget, "drag-drop", G_CALLBACK(on_drag_drop));
    record.connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received));
}

}  // namespace orm::host
