// SPDX-License-Identifier: Apache-2.0
#include "host/webview/web_view.hpp"

namespace orm::host {

// Holds a reference to the engine's view along with the handlers and signal connections that
// belong to it. Signals connected here carry this object as their data, so the destructor cuts
// them before it goes.
WebView::WebView(WebviewHost& host, std::string label, std::string window_label,
                 WebKitWebView* view, std::optional<std::string> data_directory,
                 PostedMessageHandler posted_message)
    : host_(host),
      label_(std::move(label)),
      window_label_(std::move(window_label)),
      view_(GObjectPtr<WebKitWebView>::ref(view)),
      data_directory_(std::move(data_directory)),
      posted_message_(std::move(posted_message)) {}

WebView::~WebView() {
    for (auto& [instance, handler] : connections_) {
        // Disposing an object drops its handlers even while our reference keeps it in memory.
        if (g_signal_handler_is_connected(instance.get(), handler))
            g_signal_handler_disconnect(instance.get(), handler);
    }
}

bool WebView::commit(std::string url) {
    committed_url_ = std::move(url);
    // The exchange yields the old flag: false on the first call, so true is returned, and false
    // from then on.
    return !std::exchange(committed_once_, true);
}

const SchemeHandler* WebView::scheme(std::string_view name) const {
    const auto it = schemes_.find(name);
    return it == schemes_.end() ? nullptr : &it->second;
}

void WebView::add_scheme(std::string name, SchemeHandler handler) {
    // A name already present keeps its first handler.
    schemes_.emplace(std::move(name), std::move(handler));
}

void WebView::connect(gpointer instance, const char* signal, GCallback callback) {
    const gulong handler = g_signal_connect(instance, signal, callback, this);
    connections_.emplace_back(GObjectPtr<GObject>::ref(G_OBJECT(instance)), handler);
}

}  // namespace orm::host
