// SPDX-License-Identifier: Apache-2.0
#include "host/webview/web_context.hpp"

namespace orm::host {

// Takes over an opened engine context with its directory lock, and tracks the handlers, view
// labels and waiting loads tied to it.
WebContext::WebContext(WebsiteData data, bool automation)
    : context_(std::move(data.context)),
      lock_(std::move(data.lock)),
      seeding_(data.seeding),
      automation_(automation) {}

WebContext::~WebContext() {
    for (gulong handler : connections_) {
        // GLib warns when asked to disconnect a handler that is already gone.
        if (g_signal_handler_is_connected(context_.get(), handler))
            g_signal_handler_disconnect(context_.get(), handler);
    }
}

void WebContext::connect(const char* signal, GCallback callback, gpointer data) {
    connections_.push_back(g_signal_connect(context_.get(), signal, callback, data));
}

void WebContext::add_webview(const std::string& label, WebKitWebView* view) {
    webviews_.insert(label);
    // Once the automation view is removed, the next view added takes its place, not one already
    // here.
    if (automation_ && !automation_view_) automation_view_ = view;
}

void WebContext::remove_webview(const std::string& label, WebKitWebView* view) {
    webviews_.erase(label);
    if (automation_view_ == view) automation_view_ = nullptr;
}

std::vector<std::function<void()>> WebContext::end_seeding() {
    seeding_ = false;
    // The exchange empties the member, so no load is handed out twice.
    return std::exchange(after_seeding_, {});
}

}  // namespace orm::host
