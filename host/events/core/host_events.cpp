// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/host_events.hpp"

#include <array>
#include <exception>
#include <utility>

#include "host/window/core/geometry_json.hpp"

namespace orm::events::host_event {

namespace {

// Turns what happens to windows and web views into events for pages. For a window event, event_of
// picks the name and payload; HostEventRelay::raise then looks up whom that name reaches, builds
// the filter from the label and emits through the event system. The theme functions stand apart
// from this path and work on names alone: shown_theme settles on a name and variant, and falls
// back on the suffix test of theme_from_gtk_theme_name.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang 14 does not deduce aggregate template arguments on its own.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// An event without a row here is dropped by raise, so a new name needs one. The size must match
// the rows: a larger one would add entries with an empty name and Delivery::All.
constexpr std::array<std::pair<std::string_view, Delivery>, 14> deliveries{{
    {window_created, Delivery::All},
    {webview_created, Delivery::All},
    {resize, Delivery::Window},
    {move, Delivery::Window},
    {close_requested, Delivery::Window},
    {destroyed, Delivery::Window},
    {focus, Delivery::Window},
    {blur, Delivery::Window},
    {scale_change, Delivery::Window},
    {theme_changed, Delivery::Window},
    {drag_enter, Delivery::Labelled},
    {drag_over, Delivery::Labelled},
    {drag_drop, Delivery::Labelled},
    {drag_leave, Delivery::Labelled},
}};

// Takes doubles, unlike position_payload, so a fractional drag position keeps its fraction.
json::Value position_of(double x, double y) {
    json::Value position = json::Value::object();
    position["x"] = x;
    position["y"] = y;
    return position;
}

}  // namespace

std::optional<Delivery> delivery_of(std::string_view event) {
    for (const auto& [name, delivery] : deliveries) {
        if (name == event) return delivery;
    }
    return std::nullopt;
}

// The label plays no part for Delivery::All; for the other two it selects the listeners.
EventFilter filter_for(Delivery delivery, std::string_view label) {
    switch (delivery) {
        case Delivery::All:
            return EventFilter::all();
        case Delivery::Window:
            return EventFilter::window(std::string(label));
        case Delivery::Labelled:
            return EventFilter::labelled(std::string(label));
    }
    return EventFilter::all();
}

json::Value label_payload(std::string_view label) {
    json::Value out = json::Value::object();
    out["label"] = std::string(label);
    return out;
}

json::Value size_payload(std::uint32_t width, std::uint32_t height) {
    return size_json(width, height);
}

json::Value position_payload(std::int32_t x, std::int32_t y) {
    return position_json(x, y);
}

json::Value scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height) {
    json::Value out = json::Value::object();
    out["scaleFactor"] = scale_factor;
    out["size"] = size_payload(width, height);
    return out;
}

json::Value drag_payload(const std::vector<std::string>& paths, double x, double y) {
    json::Value out = json::Value::object();
    out["paths"] = paths;
    out["position"] = position_of(x, y);
    return out;
}

json::Value drag_over_payload(double x, double y) {
    json::Value out = json::Value::object();
    out["position"] = position_of(x, y);
    return out;
}

std::string_view theme_from_gtk_theme_name(std::string_view name) {
    // The match is case-sensitive and needs the hyphen: "Adwaita-dark" is dark, while
    // "Adwaita-DARK" and plain "Dark" are light.
    for (const std::string_view suffix : {"-dark", "-Dark", "-Darker"}) {
        if (name.ends_with(suffix)) return "dark";
    }
    return "light";
}

std::string_view shown_theme(std::string_view variable, std::string_view name, bool prefer_dark) {
    std::string_view variant = prefer_dark ? "dark" : "";
    // A set variable replaces both the name and the variant, so prefer_dark no longer counts: with
    // "Adwaita" the result is light even when the application prefers dark.
    if (!variable.empty()) {
        const auto colon = variable.rfind(':');
        // Splits at the last colon: "Adwaita:dark" gives the name "Adwaita" and the variant
        // "dark". Without a colon, rfind returns npos and substr takes the whole string as the
        // name.
        name = variable.substr(0, colon);
        variant = colon == std::string_view::npos ? "" : variable.substr(colon + 1);
    }
    // This must come before the test for the dark variant: "HighContrast:dark" is light, whereas
    // "HighContrast:inverse" and "HighContrastInverse" are dark.
    if (name.starts_with("HighContrast")) {
        return name == "HighContrastInverse" || variant == "inverse" ? "dark" : "light";
    }
    if (variant == "dark") return "dark";
    // With no dark variant the name can still decide: "Adwaita-dark:" has an empty variant and is
    // dark by its suffix.
    return theme_from_gtk_theme_name(name);
}

namespace {

// The event a window event raises, with its payload; focus changes raise focus or blur.
struct Raised {
    // A view of one of the constexpr event names, which live as long as the program, so it cannot
    // dangle.
    std::string_view name;
    json::Value payload;
};

Raised event_of(const WindowEventKind& kind) {
    using namespace window_event;
    const auto width = [](const PhysicalSize& size) {
        return static_cast<std::uint32_t>(size.width);
    };
    const auto height = [](const PhysicalSize& size) {
        return static_cast<std::uint32_t>(size.height);
    };
    // One overload per kind: a kind without one does not compile.
    return std::visit(
        Overloaded{
            [&](const Resized& e) -> Raised {
                return {resize, size_payload(width(e.size), height(e.size))};
            },
            [](const Moved& e) -> Raised {
                return {move, position_payload(e.position.x, e.position.y)};
            },
            [](const CloseRequested&) -> Raised {
                // The nullptr becomes a JSON null: the event carries no data.
                return {close_requested, nullptr};
            },
            [](const Destroyed&) -> Raised {
                return {destroyed, nullptr};
            },
            [](const Focused& e) -> Raised {
                return {e.focused ? focus : blur, nullptr};
            },
            [&](const ScaleFactorChanged& e) -> Raised {
                return {scale_change,
                        scale_change_payload(e.scale_factor, width(e.size), height(e.size))};
            },
            [](const ThemeChanged& e) -> Raised {
                // The payload is a bare JSON string, not an object.
                return {theme_changed, e.dark ? "dark" : "light"};
            },
            [](const DragEnter& e) -> Raised {
                return {drag_enter, drag_payload(e.paths, e.position.x, e.position.y)};
            },
            [](const DragOver& e) -> Raised {
                return {drag_over, drag_over_payload(e.position.x, e.position.y)};
            },
            [](const DragDrop& e) -> Raised {
                return {drag_drop, drag_payload(e.paths, e.position.x, e.position.y)};
            },
            [](const DragLeave&) -> Raised {
                return {drag_leave, nullptr};
            },
        },
        kind);
}

}  // namespace

}  // namespace orm::events::host_event

namespace orm::events {

void HostEventRelay::raise(std::string_view event, const json::Value& payload,
                           std::string_view label) {
    const auto delivery = host_event::delivery_of(event);
    if (!delivery) return;
    // Both kinds of failure end here: a returned error is ignored, and a std::exception thrown
    // while building the filter or serialising the payload is caught.
    try {
        (void)events_.emit_filter(event, payload, host_event::filter_for(*delivery, label));
    } catch (const std::exception&) {
    }
}

void HostEventRelay::window_created(std::string_view window_label) {
    // This event goes to all listeners, so a page learns which window is meant from the payload,
    // not from the filter.
    raise(host_event::window_created, host_event::label_payload(window_label), window_label);
}

void HostEventRelay::webview_created(std::string_view webview_label) {
    raise(host_event::webview_created, host_event::label_payload(webview_label), webview_label);
}

// The answer comes from the native listener record and not from the page, whose script runs only
// later. An Any listener still receives the close request but does not hold the window: with no
// other listener the result is false.
bool HostEventRelay::window_event(const WindowEvent& event) {
    const bool close = std::holds_alternative<window_event::CloseRequested>(event.kind);
    // A page that listens for the close request on this window keeps it open.
    const bool keep_open =
        close && events_.page_listens_on_window(host_event::close_requested, event.label);
    const host_event::Raised raised = host_event::event_of(event.kind);
    // Raised whether or not the window stays open; the return value only tells the caller what to
    // do with it.
    raise(raised.name, raised.payload, event.label);
    return keep_open;
}

void HostEventRelay::page_gone(std::string_view webview_label) {
    // Listeners are recorded by web view label, so without this a new document under the same
    // label would be sent the ids of the page it replaced.
    events_.forget_webview(webview_label);
}

}  // namespace orm::events
