// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/event_target.hpp"

#include <array>
#include <utility>

#include "base/json_decode.hpp"

namespace orm::events {

namespace {

using Kind = EventTarget::Kind;

// Reads and writes targets in their JSON form and decides which listeners an emission reaches.
// This table serves both directions: from_json looks a kind up by its text, kind_name by its
// value. EventFilter then holds a listener's target against the rule and target of the emission.
constexpr std::array<std::pair<std::string_view, Kind>, 6> kinds{{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

}  // namespace

// Decides both whether from_json demands a label and whether to_json writes one, so the two
// directions agree.
bool EventTarget::has_label(Kind kind) {
    return kind != Kind::Any && kind != Kind::App;
}

std::string_view kind_name(Kind kind) {
    for (const auto& [name, value] : kinds) {
        if (value == kind) return name;
    }
    return "Any";
}

Result<EventTarget> EventTarget::from_json(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "internally tagged enum EventTarget"));
    ORM_TRY(auto tag, fields.find("kind"));
    if (!tag) return fail(json::missing_field("kind"));
    const json::Value& tag_value = tag->value();
    if (!tag_value.is_string()) return fail(json::invalid_type(tag_value, "variant identifier"));

    const auto& text = tag_value.get_ref<const std::string&>();
    EventTarget target;
    bool known = false;
    std::array<std::string_view, kinds.size()> names{};
    // The loop does not stop at a match, because it also gathers all the names that the
    // unknown-variant error lists.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        names[i] = kinds[i].first;
        if (kinds[i].first == text) {
            target.kind = kinds[i].second;
            known = true;
        }
    }
    if (!known) return fail(json::unknown_variant(text, names));

    // For Any and App a label in the JSON is not read here and stays empty. Equality compares
    // labels too, so a stray one would keep two App targets from matching.
    if (has_label(target.kind)) {
        ORM_TRY(auto label, fields.required<std::string>("label"));
        target.label = std::move(label);
    }
    return target;
}

json::Value EventTarget::to_json() const {
    json::Value out = json::Value::object();
    out["kind"] = std::string(kind_name(kind));
    if (has_label(kind)) out["label"] = label;
    return out;
}

EventFilter EventFilter::for_target(const EventTarget& target) {
    switch (target.kind) {
        case Kind::Any:
            return all();
        case Kind::AnyLabel:
            return labelled(target.label);
        default:
            // Exact is narrower than the window rule: emitting to Window "main" skips a listener
            // on WebviewWindow "main", which EventFilter::window("main") would reach.
            return EventFilter(Rule::Exact, target);
    }
}

bool EventFilter::passes(const EventTarget& listener) const {
    if (listener.kind == Kind::Any) return true;
    switch (rule_) {
        case Rule::All:
            return true;
        case Rule::Exact:
            return listener == target_;
        case Rule::Window:
            return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
                   listener.label == target_.label;
        case Rule::Labelled:
            // A listener registered with AnyLabel is not in this list, so AnyLabel "main" as an
            // emission's target reaches Window "main" but not a listener on AnyLabel "main". Such
            // a listener is reached only by the All rule.
            return (listener.kind == Kind::Window || listener.kind == Kind::Webview ||
                    listener.kind == Kind::WebviewWindow) &&
                   listener.label == target_.label;
    }
    return false;
}

}  // namespace orm::events
