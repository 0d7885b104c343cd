#include "host/events/core/host_events.hpp"

#include <array>
#include <utility>

#include "host/window/core/geometry_json.hpp"

namespace orm::events::host_event {

namespace {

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
    for (const std::string_view suffix : {"-dark", "-Dark", "-Darker"}) {
        if (name.ends_with(suffix)) return "dark";
    }
    return "light";
}

}  // namespace orm::events::host_event
