// SPDX-License-Identifier: Apache-2.0
#include "host/window/host.hpp"

#include <utility>

#include "host/window/host_impl.hpp"

namespace orm::host {

// Keeps the windows by label and stands between the webviews and the delegate. Host's public calls
// go through to Impl, which looks up a record or hands the work to its webview collection. That
// collection is given this object, and what happens to a webview comes back through the methods
// here, which pass it on to the delegate. Lookups by an unknown label give null or an empty result
// rather than failing.
Host::Impl::Impl(HostDelegate& delegate, events::HostEventRelay* events)
    : delegate_(delegate), events_(events), webviews_(*this, events) {}

Host::Impl::~Impl() {
    // The settings object is shared by the whole process and outlives this one, so a handler left
    // on it could still be called afterwards. Zero means none was connected.
    if (theme_handler_) g_signal_handler_disconnect(gtk_settings_get_default(), theme_handler_);
}

// The pointer is borrowed: the map keeps ownership until take_window hands the record out.
Window* Host::Impl::find_window(std::string_view label) const {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// The labels are copied, so a caller can take windows out while walking the list.
std::vector<std::string> Host::Impl::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, record] : windows_) labels.push_back(label);
    return labels;
}

std::unique_ptr<Window> Host::Impl::take_window(std::string_view label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    // Ownership moves out before the erase, which would otherwise destroy the record. From then on
    // find_window no longer knows the label, even while the caller still holds the window.
    auto owned = std::move(it->second);
    windows_.erase(it);
    return owned;
}

void Host::Impl::webview_created(std::string_view webview_label) {
    delegate_.webview_created(webview_label);
}

void Host::Impl::webview_destroyed(std::string_view window_label, std::string_view webview_label) {
    bool window_left_empty = false;
    // The window may already have been taken out of the map; the flag then stays false and no
    // close is queued. The webview leaves its window before the delegate hears of it, so the
    // delegate finds the window without it.
    if (Window* window = find_window(window_label))
        window_left_empty = window->remove_webview(webview_label);
    delegate_.webview_destroyed(webview_label);
    // A window whose page closed itself away (window.close()) has nothing left to show: it
    // closes as by its close button, once this destruction is over.
    if (window_left_empty) {
        // The label is copied because the string_view may not last until the posted call runs.
        post_to_main(lease_.guard(), [this, label = std::string(window_label)] {
            // Looked up and checked anew, as by this turn the window may be gone or hold another
            // webview.
            Window* window = find_window(label);
            if (window && window->empty()) gtk_widget_destroy(window->widget());
        });
    }
}

bool Host::Impl::allow_navigation(std::string_view webview_label, std::string_view url) {
    return delegate_.allow_navigation(webview_label, url);
}

void Host::Impl::page_load(std::string_view webview_label, std::string_view url,
                           PageLoadEvent event) {
    delegate_.page_load(webview_label, url, event);
}

// An event for a label that is no longer in the map is dropped, so a late report from a webview
// raises nothing for a closed window.
void Host::Impl::window_event(std::string_view window_label, WindowEventKind kind) {
    if (find_window(window_label)) emit_window_event(std::string(window_label), std::move(kind));
}

void Host::Impl::download_finished(std::string_view webview_label, const DownloadReport& report) {
    delegate_.download_finished(webview_label, report);
}

Host::Host(HostDelegate& delegate, events::HostEventRelay* events)
    : impl_(std::make_unique<Impl>(delegate, events)) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
Host::~Host() = default;

Status Host::create_window(const WindowConfig& window, const RgbaImage& icon,
                           WebviewAttributes webview) {
    return impl_->create_window(window, icon, std::move(webview));
}

void Host::evaluate_script(std::string_view webview_label, std::string script) {
    impl_->webviews().evaluate_script(webview_label, std::move(script));
}

bool Host::evaluate_scripts_then(std::string_view webview_label, std::vector<std::string> scripts,
                                 std::function<void()> done) {
    return impl_->webviews().evaluate_scripts_then(webview_label, std::move(scripts),
                                                   std::move(done));
}

bool Host::has_webview(std::string_view label) const {
    return impl_->webviews().find_webview(label) != nullptr;
}

std::optional<std::string> Host::window_of(std::string_view webview_label) const {
    // An unknown label gives nullopt, which cannot be mistaken for a window label.
    if (WebView* record = impl_->webviews().find_webview(webview_label))
        return record->window_label();
    return std::nullopt;
}

std::optional<std::string> Host::committed_url(std::string_view webview_label) const {
    if (WebView* record = impl_->webviews().find_webview(webview_label))
        return record->committed_url();
    return std::nullopt;
}

std::vector<std::string> Host::window_labels() const {
    return impl_->window_labels();
}

std::vector<std::string> Host::webview_labels() const {
    return impl_->webviews().labels();
}

// The widget still belongs to its record; null means no window has this label.
GtkWindow* Host::gtk_window(std::string_view window_label) const {
    Window* record = impl_->find_window(window_label);
    return record ? record->gtk_window() : nullptr;
}

WebKitWebView* Host::web_view(std::string_view webview_label) const {
    WebView* record = impl_->webviews().find_webview(webview_label);
    return record ? record->view() : nullptr;
}

Lease::Guard Host::guard() const {
    return impl_->guard();
}

Lease::Guard Host::webview_guard(std::string_view webview_label) const {
    WebView* record = impl_->webviews().find_webview(webview_label);
    // A guard from the webview's own record, where guard() gives the host's; an unknown label gets
    // a default-constructed one.
    return record ? record->guard() : Lease::Guard();
}

WebviewHost& Host::webviews() {
    return impl_->webviews();
}

}  // namespace orm::host
