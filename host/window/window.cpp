// SPDX-License-Identifier: Apache-2.0
#include "host/window/window.hpp"

#include <algorithm>

namespace orm::host {

// Ties a GTK window's life to this object, which can end first or be deleted from inside the
// window's own "destroy" signal; `destroyed_` tells the two cases apart.
Window::Window(Host::Impl& host, std::string label)
    : host_(host),
      label_(std::move(label)),
      window_(GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    // First of its handlers, so the ones after it see a window that is going.
    connect("destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                static_cast<Window*>(self)->destroyed_ = true;
            }));
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_.get()), box_);
    gtk_widget_show(box_);
}

Window::~Window() {
    for (gulong handler : connections_) {
        // Disposing of the GTK window already drops its handlers, and disconnecting a missing one
        // makes GLib warn.
        if (g_signal_handler_is_connected(window_.get(), handler))
            g_signal_handler_disconnect(window_.get(), handler);
    }
    // The handlers are gone by now, so this destroy cannot call back into a half-ended object.
    if (!destroyed_) gtk_widget_destroy(window_.get());
}

bool Window::remove_webview(std::string_view label) {
    std::erase(webviews_, label);
    return webviews_.empty();
}

bool Window::size_changed(int width, int height) {
    if (width == last_width_ && height == last_height_) return false;
    last_width_ = width;
    last_height_ = height;
    return true;
}

bool Window::position_changed(int x, int y) {
    // The starting INT_MIN makes even a first position of 0, 0 count as a change.
    if (x == last_x_ && y == last_y_) return false;
    last_x_ = x;
    last_y_ = y;
    return true;
}

bool Window::scale_changed(int scale) {
    if (scale == last_scale_) return false;
    last_scale_ = scale;
    return true;
}

void Window::connect(const char* signal, GCallback callback) {
    connections_.push_back(g_signal_connect(window_.get(), signal, callback, this));
}

}  // namespace orm::host
