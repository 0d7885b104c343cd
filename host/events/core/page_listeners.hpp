// SPDX-License-Identifier: Apache-2.0
#pragma once
// The native record of page listeners: per web-view label, per event name, the listeners' ids
// and targets. One lock, held only for one lookup or change.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/events/core/event_id.hpp"
#include "host/events/core/event_name.hpp"
#include "host/events/core/event_target.hpp"

namespace orm::events {

struct PageListener {
    EventId id = 0;
    EventTarget target;
};

// The listener ids of one web view that an emission reaches, in registration order.
struct WebviewDelivery {
    std::string webview_label;
    std::vector<EventId> ids;
};

class PageListenerRegistry {
  public:
    void add(std::string_view webview_label, const EventName& event, PageListener listener);
    // Removes the id from the event's listeners in every web view.
    void remove(const EventName& event, EventId id);
    // Drops every listener of a web view that went away.
    void forget_webview(std::string_view webview_label);

    // For every web view with at least one listener of `event` that passes `filter`.
    std::vector<WebviewDelivery> collect(const EventName& event, const EventFilter& filter) const;

    // True when a page registered a listener for `event` whose target is `Window` or
    // `WebviewWindow` with `window_label`; an `Any` listener does not count.
    bool listens_on_window(const EventName& event, std::string_view window_label) const;

  private:
    using ByEvent = std::map<std::string, std::vector<PageListener>, std::less<>>;
    mutable std::mutex mutex_;
    std::map<std::string, ByEvent, std::less<>> by_webview_;
};

}  // namespace orm::events
