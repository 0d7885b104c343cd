// SPDX-License-Identifier: Apache-2.0
#include "host/webview/webview_host.hpp"

namespace orm::host {

// Owns the web views by label and the web contexts by data directory and privacy, and looks them
// up. The pointers handed out are borrowed: a web view's is dead after remove_webview. Lookups
// make nothing; create_webview and context_for fill the tables.
WebviewHost::WebviewHost(WebviewDelegate& delegate, events::HostEventRelay* events)
    : delegate_(delegate), events_(events) {}

WebviewHost::~WebviewHost() {
    // A flush left scheduled would run after the host is gone.
    if (flush_source_) g_source_remove(flush_source_);
    // The engine waits for every scheme answer, whether or not its scripts still have a page.
    for (auto& finish : std::exchange(pending_answers_, {})) finish();
}

WebView* WebviewHost::find_webview(std::string_view label) const {
    const auto it = webviews_.find(label);
    return it == webviews_.end() ? nullptr : it->second.get();
}

WebView* WebviewHost::find_webview(WebKitWebView* view) const {
    for (const auto& [label, record] : webviews_) {
        if (record->view() == view) return record.get();
    }
    return nullptr;
}

std::vector<std::string> WebviewHost::labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, record] : webviews_) labels.push_back(label);
    return labels;
}

WebContext* WebviewHost::find_context(const ContextKey& key) const {
    const auto it = contexts_.find(key);
    return it == contexts_.end() ? nullptr : it->second.get();
}

void WebviewHost::remove_webview(std::string_view label) {
    const auto it = webviews_.find(label);
    if (it == webviews_.end()) return;
    // Must come before the erase, which frees the label and record read here. Each context is
    // told, not only the one in use.
    for (auto& [key, context] : contexts_) context->remove_webview(it->first, it->second->view());
    webviews_.erase(it);
}

}  // namespace orm::host
