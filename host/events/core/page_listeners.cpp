// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/page_listeners.hpp"

#include <algorithm>

namespace orm::events {

// Keeps which page listens for what, in maps from web view label to event name to a list in
// registration order. Listeners come in through add and go out through remove or forget_webview,
// while collect and listens_on_window only read. The public methods take the one mutex themselves
// and do not call each other, which matters because it is not recursive.
void PageListenerRegistry::add(std::string_view webview_label, const EventName& event,
                               PageListener listener) {
    std::lock_guard lock(mutex_);
    // The maps compare with std::less<>, so a string_view can be looked up directly and a
    // std::string is built only for a new label.
    auto webview = by_webview_.find(webview_label);
    if (webview == by_webview_.end()) {
        webview = by_webview_.emplace(std::string(webview_label), ByEvent{}).first;
    }
    webview->second[event.str()].push_back(std::move(listener));
}

void PageListenerRegistry::remove(const EventName& event, EventId id) {
    std::lock_guard lock(mutex_);
    for (auto& [label, events] : by_webview_) {
        const auto listeners = events.find(event.str());
        if (listeners == events.end()) continue;
        // An id is removed only under the event name given; an unknown id, or one registered for
        // another event, changes nothing.
        std::erase_if(listeners->second, [id](const PageListener& l) { return l.id == id; });
        // Drops the empty list from the inner map. The loop walks the outer map, which is
        // untouched, so its iteration stays valid; the web view's own entry remains until
        // forget_webview.
        if (listeners->second.empty()) events.erase(listeners);
    }
}

void PageListenerRegistry::forget_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    if (const auto it = by_webview_.find(webview_label); it != by_webview_.end()) {
        by_webview_.erase(it);
    }
}

std::vector<WebviewDelivery> PageListenerRegistry::collect(const EventName& event,
                                                           const EventFilter& filter) const {
    std::vector<WebviewDelivery> out;
    std::lock_guard lock(mutex_);
    for (const auto& [label, events] : by_webview_) {
        const auto listeners = events.find(event.str());
        if (listeners == events.end()) continue;
        WebviewDelivery delivery;
        for (const PageListener& listener : listeners->second) {
            if (filter.passes(listener.target)) delivery.ids.push_back(listener.id);
        }
        // Web views without a match are left out, so deliver sends them no script. With listeners
        // 3 (Any) and 5 (Window "a"), a filter for window "b" yields just 3; without listener 3
        // the web view is skipped.
        if (delivery.ids.empty()) continue;
        delivery.webview_label = label;
        out.push_back(std::move(delivery));
    }
    return out;
}

bool PageListenerRegistry::listens_on_window(const EventName& event,
                                             std::string_view window_label) const {
    std::lock_guard lock(mutex_);
    for (const auto& [label, events] : by_webview_) {
        const auto listeners = events.find(event.str());
        if (listeners == events.end()) continue;
        const bool found = std::any_of(
            listeners->second.begin(), listeners->second.end(), [&](const PageListener& l) {
                // The label compared is the one in the listener's target, not that of the web view
                // it lives in: a page in "settings" listening on Window "main" counts for "main".
                return (l.target.kind == EventTarget::Kind::Window ||
                        l.target.kind == EventTarget::Kind::WebviewWindow) &&
                       l.target.label == window_label;
            });
        if (found) return true;
    }
    return false;
}

}  // namespace orm::events
