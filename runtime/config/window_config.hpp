// SPDX-License-Identifier: Apache-2.0
#pragma once
// A window description: the compiled-in main window, and the JSON form that window- and
// web-view-creation commands accept. Every multi-word key also has a kebab-case alias.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json_decode.hpp"
#include "base/result.hpp"

namespace orm {

// Where a web view starts: a path of the app-local front end, or an external URL.
struct WindowUrl {
    enum class Kind { App, External };
    Kind kind = Kind::App;
    std::string value = "index.html";
    friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

enum class WindowTheme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WindowUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<json::Value> prevent_overflow;  // true/false or {width, height}
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title = "";
    bool fullscreen = false;
    bool focus = true, focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false, always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<WindowTheme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<json::Value> traffic_light_position;  // {x, y}
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<json::Value> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Rgba> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

    friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// Reads a window description; unknown keys are ignored, absent keys keep their defaults.
Result<WindowConfig> window_config_from_json(const json::Value& input);
// Writes every key under its primary name, unset values as null, in table order.
json::Value window_config_to_json(const WindowConfig& config);

}  // namespace orm
