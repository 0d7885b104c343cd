// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/page_scripts.hpp"

#include <charconv>

#include "base/json_decode.hpp"
#include "host/bridge/core/delivery.hpp"

namespace orm::events {

namespace {

// Fits any u32 in decimal.
constexpr std::size_t max_id_digits = 10;

// `to_chars` writes no terminator, so the length comes from `end`. The largest value, 4294967295,
// fills the ten bytes exactly, which is why the error code can be ignored.
void append_number(std::string& out, std::uint32_t value) {
    char buffer[max_id_digits];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// Names are quoted with single quotes; the name rule admits no quote, backslash or line break.
void append_quoted_name(std::string& out, const EventName& event) {
    out += '\'';
    out += event.str();
    out += '\'';
}

// Indent -1 keeps the JSON on one line, and the `replace` handler turns invalid UTF-8 into U+FFFD
// where the default handler would throw.
std::string dump(const json::Value& value) {
    return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

}  // namespace

// The property is neither writable nor configurable, so running this script twice in one window
// throws. A missing store or event object ends the call quietly. One event object goes to every
// callback, its `id` overwritten before each call.
std::string_view dispatcher_script() {
    return R"JS(Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: function (eventObject, ids) {
    const store = window['__internal_unstable_listeners_object_id__'];
    const listeners = store === undefined ? undefined : store[eventObject.event];
    if (listeners === undefined) return;
    for (const id of ids) {
      const entry = listeners[id];
      if (entry === undefined) continue;
      eventObject.id = id;
      window.__SHELL_INTERNALS__.runCallback(entry.handlerId, eventObject);
    }
  }
});)JS";
}

// Unregistering needs `handlerId` from the entry, so it comes before the delete. A second call for
// the same id finds no entry and returns.
std::string_view event_plugin_script() {
    return R"JS(Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const store = window['__internal_unstable_listeners_object_id__'];
      const listeners = store === undefined ? undefined : store[event];
      if (listeners === undefined) return;
      const entry = listeners[eventId];
      if (entry === undefined) return;
      window.__SHELL_INTERNALS__.unregisterCallback(entry.handlerId);
      delete listeners[eventId];
    }
  })
});)JS";
}

std::string listen_script(const EventName& event, EventId id, const EventTarget& target,
                          CallbackId handler) {
    static constexpr std::string_view head = R"JS((function () {
  const name = '__internal_unstable_listeners_object_id__';
  if (window[name] === undefined) {
    Object.defineProperty(window, name, { value: Object.create(null) });
  }
  const store = window[name];
  const event = )JS";
    static constexpr std::string_view middle = R"JS(;
  if (store[event] === undefined) {
    Object.defineProperty(store, event, { value: Object.create(null) });
  }
  Object.defineProperty(store[event], ')JS";
    const std::string target_json = dump(target.to_json());

    std::string out;
    out.reserve(head.size() + middle.size() + event.str().size() + target_json.size() + 128);
    out += head;
    append_quoted_name(out, event);
    out += middle;
    // The id becomes a quoted property key: id 7 is stored under '7', and the dispatcher's number
    // 7 finds it because JavaScript converts keys to strings.
    append_number(out, id);
    out += "', {\n    value: { target: ";
    out += target_json;
    out += ", handlerId: ";
    append_number(out, handler);
    // `configurable: true` lets `unregisterListener` delete the entry and lets a repeated id
    // replace it. The store and the per-event objects are defined without it and cannot be
    // deleted.
    out += " },\n    configurable: true\n  });\n})()";
    return out;
}

// The wrapping function keeps `internals` out of the global scope, so the script can run
// repeatedly in one page. Without the plugin object, the `&&` makes it do nothing.
std::string unlisten_script(const EventName& event, EventId id) {
    std::string out;
    out.reserve(event.str().size() + 160);
    out +=
        "(function () { const internals = window['__SHELL_EVENT_PLUGIN_INTERNALS__']; "
        "internals && internals.unregisterListener(";
    append_quoted_name(out, event);
    out += ", ";
    append_number(out, id);
    out += ") })()";
    return out;
}

// For event `ready`, payload `{"a":1}` and ids 3 and 5 the call reads `fn({event: 'ready',
// payload: {"a":1}}, [3,5])`. The payload is pasted in as source text, so it must be valid JSON. A
// page without the dispatcher skips the call.
std::string emit_script(const EventName& event, std::string_view payload_json,
                        std::span<const EventId> ids) {
    static constexpr std::string_view head = "(function () { const fn = window['";
    static constexpr std::string_view call = "']; fn && fn({event: ";
    static constexpr std::string_view payload_key = ", payload: ";
    static constexpr std::string_view tail = " })()";
    // Written as a literal, a "__proto__" key would replace the payload's prototype.
    std::string parsed;
    if (json_may_name_proto(payload_json)) {
        parsed = js_json_parse(payload_json);
        // The view now points into `parsed`, which is declared outside this block so that it lives
        // until the payload is appended.
        payload_json = parsed;
    }

    std::string out;
    out.reserve(head.size() + listeners_function_name.size() + call.size() + event.str().size() +
                2 + payload_key.size() + payload_json.size() + 3 +
                ids.size() * (max_id_digits + 1) + 2 + tail.size());
    out += head;
    out += listeners_function_name;
    out += call;
    append_quoted_name(out, event);
    out += payload_key;
    out += payload_json;
    out += "}, [";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) out += ',';
        append_number(out, ids[i]);
    }
    out += ']';
    out += ')';
    out += tail;
    return out;
}

}  // namespace orm::events
