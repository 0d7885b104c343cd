// SPDX-License-Identifier: Apache-2.0
#include "host/window/host.hpp"

#include <utility>

#include "host/window/host_records.hpp"

namespace orm::host {

Host::Host(HostDelegate& delegate, events::HostEventRelay* events)
    : impl_(std::make_unique<Impl>(delegate, events)) {}

Host::~Host() {
    if (impl_->flush_source) g_source_remove(impl_->flush_source);
    // The engine waits for every scheme answer, whether or not its scripts still have a page.
    for (auto& finish : std::exchange(impl_->pending_answers, {})) finish();
    if (impl_->theme_handler)
        g_signal_handler_disconnect(gtk_settings_get_default(), impl_->theme_handler);
}

bool Host::has_webview(std::string_view label) const {
    return impl_->find_webview(label) != nullptr;
}

std::optional<std::string> Host::window_of(std::string_view webview_label) const {
    if (WebviewRecord* record = impl_->find_webview(webview_label)) return record->window_label;
    return std::nullopt;
}

std::optional<std::string> Host::committed_url(std::string_view webview_label) const {
    if (WebviewRecord* record = impl_->find_webview(webview_label)) return record->committed_url;
    return std::nullopt;
}

std::vector<std::string> Host::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, record] : impl_->windows) labels.push_back(label);
    return labels;
}

std::vector<std::string> Host::webview_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, record] : impl_->webviews) labels.push_back(label);
    return labels;
}

GtkWindow* Host::gtk_window(std::string_view window_label) const {
    WindowRecord* record = impl_->find_window(window_label);
    return record ? GTK_WINDOW(record->window) : nullptr;
}

WebKitWebView* Host::web_view(std::string_view webview_label) const {
    WebviewRecord* record = impl_->find_webview(webview_label);
    return record ? record->view : nullptr;
}

Lease::Guard Host::guard() const {
    return impl_->lease.guard();
}

Lease::Guard Host::webview_guard(std::string_view webview_label) const {
    WebviewRecord* record = impl_->find_webview(webview_label);
    return record ? record->lease.guard() : Lease::Guard();
}

}  // namespace orm::host
