// SPDX-License-Identifier: Apache-2.0
#pragma once
// One native window: its GTK window and the box its web views fill, the labels of those web
// views, and the signal connections made to it, which end with it. Main thread only.

#include <gtk/gtk.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "host/gobject_ptr.hpp"
#include "host/window/host.hpp"

namespace orm::host {

class Window {
  public:
    // Makes the (hidden) GTK window and its box.
    Window(Host::Impl& host, std::string label);
    // Disconnects every handler connected through `connect`, then destroys the GTK window
    // unless it is already being destroyed.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Host::Impl& host() const { return host_; }
    const std::string& label() const { return label_; }
    GtkWidget* widget() const { return window_.get(); }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
    GtkBox* box() const { return GTK_BOX(box_); }

    void add_webview(const std::string& label) { webviews_.push_back(label); }
    // Forgets a web view of this window; true when it held none other.
    bool remove_webview(std::string_view label);
    bool empty() const { return webviews_.empty(); }
    const std::vector<std::string>& webviews() const { return webviews_; }

    // Each records the value and says whether it differs from the last one recorded.
    bool size_changed(int width, int height);
    bool position_changed(int x, int y);
    bool scale_changed(int scale);

    // Connects `callback` to `signal` of the GTK window with this window as its data, for as
    // long as this window lives.
    void connect(const char* signal, GCallback callback);

  private:
    Host::Impl& host_;
    std::string label_;
    GObjectPtr<GtkWidget> window_;
    GtkWidget* box_ = nullptr;
    bool destroyed_ = false;
    std::vector<std::string> webviews_;
    int last_width_ = -1, last_height_ = -1, last_x_ = INT_MIN, last_y_ = INT_MIN;
    int last_scale_ = 0;
    std::vector<gulong> connections_;
};

}  // namespace orm::host
