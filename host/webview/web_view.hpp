// SPDX-License-Identifier: Apache-2.0
#pragma once
// One web view: its engine widget, the handlers the program gave it and the signal connections
// made to it, which end with it. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/gobject_ptr.hpp"
#include "host/local_scheme/core/scheme_types.hpp"
#include "host/main_loop.hpp"
#include "host/webview/webview_attributes.hpp"

namespace orm::host {

// A file drag over a web view, between GTK's signals for it.
struct DragState {
    bool inside = false;
    bool want_enter = false;
    bool want_drop = false;
    bool dropped = false;
    int x = 0, y = 0;
    // Where the drag came in: its paths can arrive after the pointer has moved on.
    int enter_x = 0, enter_y = 0;
    guint time = 0;
    GdkDragContext* drop_context = nullptr;
};

class WebviewHost;

class WebView {
  public:
    WebView(WebviewHost& host, std::string label, std::string window_label, WebKitWebView* view,
            std::optional<std::string> data_directory, PostedMessageHandler posted_message);
    // Disconnects every handler connected through `connect`.
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    WebviewHost& host() const { return host_; }
    const std::string& label() const { return label_; }
    const std::string& window_label() const { return window_label_; }
    WebKitWebView* view() const { return view_.get(); }
    const std::optional<std::string>& data_directory() const { return data_directory_; }

    const std::string& committed_url() const { return committed_url_; }
    // Records the page now committed; true for the view's first.
    bool commit(std::string url);

    const PostedMessageHandler& posted_message() const { return posted_message_; }
    // This view's handler for an app scheme; null when it has none.
    const SchemeHandler* scheme(std::string_view name) const;
    void add_scheme(std::string name, SchemeHandler handler);

    DragState& drag() { return drag_; }
    // Watches this web view's life, for work deferred past this turn of the main loop.
    Lease::Guard guard() const { return lease_.guard(); }

    // Connects `callback` to `signal` of `instance` (the view, or an object of its own such as its
    // content manager) with this web view as its data, for as long as this web view lives.
    void connect(gpointer instance, const char* signal, GCallback callback);

  private:
    WebviewHost& host_;
    std::string label_;
    std::string window_label_;
    GObjectPtr<WebKitWebView> view_;
    std::optional<std::string> data_directory_;
    std::string committed_url_;
    bool committed_once_ = false;
    std::map<std::string, SchemeHandler, std::less<>> schemes_;
    PostedMessageHandler posted_message_;
    DragState drag_;
    std::vector<std::pair<GObjectPtr<GObject>, gulong>> connections_;
    // Work deferred for this web view (drag events, script batches) runs only while it exists.
    Lease lease_;
};

}  // namespace orm::host
