// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whom an event is for, as pages write it: {"kind": "Window", "label": "main"}. "AnyLabel",
// "Window", "Webview" and "WebviewWindow" carry a label; "Any" and "App" do not.

#include <string>
#include <string_view>

#include "base/json_fwd.hpp"
#include "base/result.hpp"

namespace orm::events {

struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

    Kind kind = Kind::Any;
    std::string label;  // empty for Any and App

    static EventTarget any() { return {Kind::Any, {}}; }
    static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
    static EventTarget app() { return {Kind::App, {}}; }
    static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
    static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
    static EventTarget webview_window(std::string label) {
        return {Kind::WebviewWindow, std::move(label)};
    }

    static bool has_label(Kind kind);

    // Fails with the JSON reader's texts: "missing field `kind`", "unknown variant `X`, expected
    // one of ...", "missing field `label`", "invalid type: ..., expected a string".
    static Result<EventTarget> from_json(const json::Node& node);
    json::Value to_json() const;

    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

std::string_view kind_name(EventTarget::Kind kind);

// Which listeners one emission reaches, judged by the target each listener registered with.
// Listeners registered with `Any` receive every event of their name, whatever the filter.
class EventFilter {
  public:
    // Emit to all.
    static EventFilter all() { return EventFilter(Rule::All, {}); }
    // Emit to a target: `Any` is all; `AnyLabel` L is `labelled(L)`; any other target must be
    // equal to the listener's.
    static EventFilter for_target(const EventTarget& target);
    // A window's own events: `Window` or `WebviewWindow` with that label.
    static EventFilter window(std::string label) {
        return EventFilter(Rule::Window, {EventTarget::Kind::Window, std::move(label)});
    }
    // Anything with that label: `Window`, `Webview` or `WebviewWindow`.
    static EventFilter labelled(std::string label) {
        return EventFilter(Rule::Labelled, {EventTarget::Kind::AnyLabel, std::move(label)});
    }

    bool passes(const EventTarget& listener) const;

  private:
    enum class Rule { All, Exact, Window, Labelled };
    EventFilter(Rule rule, EventTarget target) : rule_(rule), target_(std::move(target)) {}

    Rule rule_;
    EventTarget target_;
};

}  // namespace orm::events
