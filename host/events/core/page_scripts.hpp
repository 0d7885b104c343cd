// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page side of the event system, as script text. The page keeps its listeners in a store
// object without prototype (so event names and ids never meet inherited members):
//   window['__internal_unstable_listeners_object_id__'][event][id] = { target, handlerId }
// and native code reaches them through the dispatcher
//   window['__internal_unstable_listeners_function_id__'](eventObject, ids).

#include <span>
#include <string>
#include <string_view>

#include "host/events/core/event_id.hpp"
#include "host/events/core/event_name.hpp"
#include "host/events/core/event_target.hpp"

namespace orm::events {

inline constexpr std::string_view listeners_function_name =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view listeners_object_name =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view event_plugin_internals_name = "__SHELL_EVENT_PLUGIN_INTERNALS__";

// A statement for the bridge's core bundle: installs the dispatcher. For each id in order that
// has an entry it sets the event object's `id` and calls `runCallback(handlerId, eventObject)`;
// ids without an entry (a reloaded page) are skipped.
std::string_view dispatcher_script();

// The event feature's page script (a function body; the bridge wraps feature scripts):
// defines `__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId)`, which
// unregisters the entry's callback and removes the entry.
std::string_view event_plugin_script();

// Creates the store and the event's object when missing and defines the entry for `id`.
std::string listen_script(const EventName& event, EventId id, const EventTarget& target,
                          CallbackId handler);

// The page half of an unlisten done by native code: the same as `unregisterListener`.
std::string unlisten_script(const EventName& event, EventId id);

// Delivers one emission to the listed listeners of a page. `payload_json` is JSON text.
std::string emit_script(const EventName& event, std::string_view payload_json,
                        std::span<const EventId> ids);

}  // namespace orm::events
