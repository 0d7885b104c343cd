// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/event_system.hpp"

#include <algorithm>

#include "base/json_decode.hpp"
#include "host/events/core/page_scripts.hpp"

namespace orm::events {

// Turns emissions into scripts for pages. The emit variants differ only in the filter they build;
// all pass through emit_filter, which checks the name, and deliver, which asks the listener record
// for the matching ids and queues one script per web view. Listeners enter that record through
// listen_page and leave it through unlisten_page or forget_webview.
Status EventSystem::emit(std::string_view event, const json::Value& payload) {
    return emit_filter(event, payload, EventFilter::all());
}

Status EventSystem::emit_to(const EventTarget& target, std::string_view event,
                            const json::Value& payload) {
    return emit_filter(event, payload, EventFilter::for_target(target));
}

Status EventSystem::emit_to_window(std::string_view window_label, std::string_view event,
                                   const json::Value& payload) {
    return emit_filter(event, payload, EventFilter::window(std::string(window_label)));
}

Status EventSystem::emit_filter(std::string_view event, const json::Value& payload,
                                const EventFilter& filter) {
    ORM_TRY(auto name, EventName::for_native(event));
    deliver(name, payload, filter);
    return {};
}

// Ill-formed UTF-8 in payload strings is written as U+FFFD; with the default strict handler dump
// would throw instead.
void EventSystem::deliver(const EventName& event, const json::Value& payload,
                          const EventFilter& filter) {
    // Serialised once per emission, whatever the number of web views and listeners.
    const std::string payload_json =
        payload.dump(-1, ' ', false, json::Value::error_handler_t::replace);

    // The list is a copy made under the registry's lock, which is released before the first script
    // is queued, so the sink runs without that lock held.
    for (const WebviewDelivery& delivery : pages_.collect(event, filter)) {
        // A web view that cannot take the script misses this event; the others still get it.
        (void)sink_.evaluate(delivery.webview_label,
                             emit_script(event, payload_json, delivery.ids));
    }
}

bool EventSystem::page_listens_on_window(std::string_view event,
                                         std::string_view window_label) const {
    auto name = EventName::for_native(event);
    // An invalid name answers false here instead of an error.
    return name && pages_.listens_on_window(*name, window_label);
}

Result<EventId> EventSystem::listen_page(std::string_view webview_label, const EventName& event,
                                         const EventTarget& target, CallbackId handler) {
    // The id is drawn first because the script carries it; if the web view refuses the script, the
    // number just goes unused.
    const EventId id = next_event_id();
    if (auto evaluated = sink_.evaluate(webview_label, listen_script(event, id, target, handler));
        !evaluated) {
        return fail(std::move(evaluated).error());
    }
    // Recorded only after the listen script is queued, so an emission that finds this id queues
    // its script behind the one that sets the listener up.
    pages_.add(webview_label, event, PageListener{id, target});
    return id;
}

void EventSystem::unlisten_page(const EventName& event, EventId id) {
    pages_.remove(event, id);
}

void EventSystem::forget_webview(std::string_view webview_label) {
    pages_.forget_webview(webview_label);
}

}  // namespace orm::events
