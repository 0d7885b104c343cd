// SPDX-License-Identifier: Apache-2.0
#pragma once
// Emitting events to the pages that listen for them. Pages are reached through a delegate that
// queues a script for one web view; the host implements it on the GTK main thread, so delivery
// to a page is asynchronous and in emission order per web view.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/result.hpp"
#include "host/events/core/event_id.hpp"
#include "host/events/core/event_name.hpp"
#include "host/events/core/event_target.hpp"
#include "host/events/core/page_listeners.hpp"

namespace orm::events {

class PageScriptSink {
  public:
    virtual ~PageScriptSink() = default;
    // Queues `script` for the web view's top frame; fails when the web view cannot take it
    // (for example because it is gone). May be called from any thread.
    virtual Status evaluate(std::string_view webview_label, std::string script) = 0;
};

class EventSystem {
  public:
    explicit EventSystem(PageScriptSink& sink) : sink_(sink) {}
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    // Native emit operations. An invalid name fails with the native event-name message and
    // reaches nobody.
    Status emit(std::string_view event, const json::Value& payload);
    Status emit_to(const EventTarget& target, std::string_view event, const json::Value& payload);
    // The window's own listeners (`Window`/`WebviewWindow` with its label, and `Any`).
    Status emit_to_window(std::string_view window_label, std::string_view event,
                          const json::Value& payload);
    Status emit_filter(std::string_view event, const json::Value& payload,
                       const EventFilter& filter);

    // For already-checked names (the page commands).
    void deliver(const EventName& event, const json::Value& payload, const EventFilter& filter);

    // Whether any page listens for `event` on the window (`Any` listeners do not count).
    bool page_listens_on_window(std::string_view event, std::string_view window_label) const;

    // A page listener: evaluates the listen script in the calling web view, then records it.
    // When the web view cannot take the script nothing is recorded and its error is returned.
    Result<EventId> listen_page(std::string_view webview_label, const EventName& event,
                                const EventTarget& target, CallbackId handler);
    // Removes the id from the native record in every web view; the page cleans its own store.
    void unlisten_page(const EventName& event, EventId id);
    // Drops every page listener of a web view that went away.
    void forget_webview(std::string_view webview_label);

    const PageListenerRegistry& page_listeners() const { return pages_; }

  private:
    PageScriptSink& sink_;
    PageListenerRegistry pages_;
};

}  // namespace orm::events
