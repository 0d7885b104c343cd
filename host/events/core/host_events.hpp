// SPDX-License-Identifier: Apache-2.0
#pragma once
// The events the host raises for its windows and web views: names, whom each reaches, and the
// payloads (sizes and positions in physical pixels).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"
#include "host/events/core/event_system.hpp"
#include "host/events/core/event_target.hpp"
#include "runtime/plugin/run_event.hpp"

namespace orm::events::host_event {

inline constexpr std::string_view window_created = "shell://window-created";
inline constexpr std::string_view webview_created = "shell://webview-created";
inline constexpr std::string_view resize = "shell://resize";
inline constexpr std::string_view move = "shell://move";
inline constexpr std::string_view close_requested = "shell://close-requested";
inline constexpr std::string_view destroyed = "shell://destroyed";
inline constexpr std::string_view focus = "shell://focus";
inline constexpr std::string_view blur = "shell://blur";
inline constexpr std::string_view scale_change = "shell://scale-change";
inline constexpr std::string_view theme_changed = "shell://theme-changed";
inline constexpr std::string_view drag_enter = "shell://drag-enter";
inline constexpr std::string_view drag_over = "shell://drag-over";
inline constexpr std::string_view drag_drop = "shell://drag-drop";
inline constexpr std::string_view drag_leave = "shell://drag-leave";

enum class Delivery {
    All,       // every listener
    Window,    // `Window`/`WebviewWindow` with the window's label
    Labelled,  // `Window`/`Webview`/`WebviewWindow` with the label: a window with one web view
};

// nullopt for a name that is not a host event.
std::optional<Delivery> delivery_of(std::string_view event);
// The filter for raising `event` for the window (or its single web view) named `label`.
EventFilter filter_for(Delivery delivery, std::string_view label);

json::Value label_payload(std::string_view label);
json::Value size_payload(std::uint32_t width, std::uint32_t height);
json::Value position_payload(std::int32_t x, std::int32_t y);
json::Value scale_change_payload(double scale_factor, std::uint32_t width, std::uint32_t height);
// drag-enter and drag-drop carry the paths; drag-over has no `paths` key.
json::Value drag_payload(const std::vector<std::string>& paths, double x, double y);
json::Value drag_over_payload(double x, double y);

// A window without an explicit theme is dark when the GTK theme name ends with "-dark",
// "-Dark" or "-Darker"; the answer is "dark" or "light".
std::string_view theme_from_gtk_theme_name(std::string_view gtk_theme_name);

// The theme a window without one of its own shows, as GTK picks its style: `gtk_theme_variable`
// ("name" or "name:variant") when set, else `gtk_theme_name` with the dark variant when the
// application prefers it. The high-contrast themes have no dark variant; the inverse one is dark.
std::string_view shown_theme(std::string_view gtk_theme_variable, std::string_view gtk_theme_name,
                             bool prefer_dark);

}  // namespace orm::events::host_event

namespace orm::events {

// The host's way into the event system: raises the host events of windows and web views and
// forgets the listeners of pages that went away. Called from engine and GTK callbacks on the
// main thread, so a failing delivery is dropped here rather than escape into them.
class HostEventRelay {
  public:
    explicit HostEventRelay(EventSystem& events) : events_(events) {}

    void window_created(std::string_view window_label);
    void webview_created(std::string_view webview_label);
    // True when a page listens for the close request on the window, which keeps it open.
    bool window_event(const WindowEvent& event);
    // The page was replaced by a new document, or its web view is gone.
    void page_gone(std::string_view webview_label);

  private:
    void raise(std::string_view event, const json::Value& payload, std::string_view label);

    EventSystem& events_;
};

}  // namespace orm::events
