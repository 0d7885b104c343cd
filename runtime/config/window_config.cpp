// SPDX-License-Identifier: Apache-2.0
#include "runtime/config/window_config.hpp"

#include <cctype>
#include <span>
#include <variant>

#include "base/url/url.hpp"

namespace orm {

namespace {

using Json = json::Value;
using W = WindowConfig;

using Field =
    std::variant<std::string W::*, bool W::*, double W::*, std::optional<std::string> W::*,
                 std::optional<double> W::*, std::optional<bool> W::*, std::optional<Json> W::*,
                 WindowUrl W::*, std::optional<WindowTheme> W::*, TitleBarStyle W::*,
                 std::optional<BackgroundThrottling> W::*, std::optional<Rgba> W::*,
                 std::optional<std::array<std::uint8_t, 16>> W::*, ScrollBarStyle W::*>;

// One row of the table that drives both reading and writing. The pointer to member held in field
// selects the matching decode or encode overload through std::visit, so a member of a new type
// needs an alternative in Field and an overload of each.
struct Descriptor {
    const char* key;
    Field field;
    // A further accepted spelling, tried in addition to the kebab-case one.
    const char* extra_alias = nullptr;
    // When false, the kebab-case form is treated like any unknown key and ignored.
    bool kebab_alias = true;
};

// A member without a row is neither read nor written. When several fields are bad, the earliest
// row decides which error is reported.
const Descriptor descriptors[] = {
    {"label", &W::label},
    {"create", &W::create},
    {"url", &W::url},
    {"userAgent", &W::user_agent},
    {"dragDropEnabled", &W::drag_drop_enabled},
    {"center", &W::center},
    {"x", &W::x},
    {"y", &W::y},
    {"width", &W::width},
    {"height", &W::height},
    {"minWidth", &W::min_width},
    {"minHeight", &W::min_height},
    {"maxWidth", &W::max_width},
    {"maxHeight", &W::max_height},
    {"preventOverflow", &W::prevent_overflow},
    {"resizable", &W::resizable},
    {"maximizable", &W::maximizable},
    {"minimizable", &W::minimizable},
    {"closable", &W::closable},
    {"title", &W::title},
    {"fullscreen", &W::fullscreen},
    {"focus", &W::focus},
    {"focusable", &W::focusable},
    {"transparent", &W::transparent},
    {"maximized", &W::maximized},
    {"visible", &W::visible},
    {"decorations", &W::decorations},
    {"alwaysOnBottom", &W::always_on_bottom},
    {"alwaysOnTop", &W::always_on_top},
    {"visibleOnAllWorkspaces", &W::visible_on_all_workspaces},
    {"contentProtected", &W::content_protected},
    {"skipTaskbar", &W::skip_taskbar},
    {"windowClassname", &W::window_classname, nullptr, false},
    {"theme", &W::theme},
    {"titleBarStyle", &W::title_bar_style},
    {"trafficLightPosition", &W::traffic_light_position},
    {"hiddenTitle", &W::hidden_title},
    {"acceptFirstMouse", &W::accept_first_mouse},
    {"tabbingIdentifier", &W::tabbing_identifier},
    {"additionalBrowserArgs", &W::additional_browser_args},
    {"shadow", &W::shadow},
    {"windowEffects", &W::window_effects},
    {"incognito", &W::incognito},
    {"parent", &W::parent},
    {"proxyUrl", &W::proxy_url},
    {"zoomHotkeysEnabled", &W::zoom_hotkeys_enabled},
    {"browserExtensionsEnabled", &W::browser_extensions_enabled},
    {"useHttpsScheme", &W::use_https_scheme},
    {"devtools", &W::devtools},
    {"backgroundColor", &W::background_color},
    {"backgroundThrottling", &W::background_throttling},
    {"javascriptDisabled", &W::javascript_disabled},
    {"allowLinkPreview", &W::allow_link_preview},
    {"disableInputAccessoryView", &W::disable_input_accessory_view, "disable_input_accessory_view"},
    {"dataDirectory", &W::data_directory},
    {"dataStoreIdentifier", &W::data_store_identifier},
    {"scrollBarStyle", &W::scroll_bar_style},
};

// Turns userAgent into user-agent. A key without capitals comes back unchanged, which
// window_config_from_json uses to tell that there is no separate alias.
std::string kebab_case(std::string_view camel) {
    std::string out;
    for (const char c : camel) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '-';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

// Describes a value for an error message: scalars with their content, arrays and objects by kind
// alone.
std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// The number 5 where a boolean is needed gives: invalid type: integer `5`, expected a boolean.
Status invalid(const Json& value, std::string_view expected) {
    return fail("invalid type: " + type_name(value) + ", expected " + std::string(expected));
}

// Matching is exact, so Light is refused where light is expected. The text in what serves only for
// input that is not a string; an unknown string is answered with the list of accepted names. On
// failure out is unchanged.
template <class E, std::size_t N>
Status decode_enum(const Json& value, E& out, const std::array<std::pair<const char*, E>, N>& names,
                   std::string_view what) {
    if (!value.is_string()) return invalid(value, what);
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& [name, e] : names) {
        if (text == name) {
            out = e;
            return {};
        }
    }
    std::string expected;
    for (const auto& [name, e] : names)
        expected += (expected.empty() ? "`" : ", `") + std::string(name) + "`";
    return fail("unknown variant `" + text + "`, expected one of " + expected);
}

template <class E, std::size_t N>
Json encode_enum(E value, const std::array<std::pair<const char*, E>, N>& names) {
    for (const auto& [name, e] : names) {
        if (e == value) return name;
    }
    // A value missing from its table would be written as null, which a non-optional field refuses
    // on reading, so a new enumerator needs a table entry too.
    return nullptr;
}

constexpr std::array<std::pair<const char*, WindowTheme>, 2> theme_names{
    {{"light", WindowTheme::Light}, {"dark", WindowTheme::Dark}}};
constexpr std::array<std::pair<const char*, TitleBarStyle>, 3> title_bar_names{
    {{"Visible", TitleBarStyle::Visible},
     {"Transparent", TitleBarStyle::Transparent},
     {"Overlay", TitleBarStyle::Overlay}}};
constexpr std::array<std::pair<const char*, BackgroundThrottling>, 3> throttling_names{
    {{"disabled", BackgroundThrottling::Disabled},
     {"suspend", BackgroundThrottling::Suspend},
     {"throttle", BackgroundThrottling::Throttle}}};
constexpr std::array<std::pair<const char*, ScrollBarStyle>, 2> scroll_bar_names{
    {{"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}}};

// The scalar overloads check the JSON type first and do not convert between types: the string
// "true" is no boolean. They assign out only on success.
Status decode(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid(v, "a string");
    out = v.get<std::string>();
    return {};
}
Status decode(const Json& v, bool& out) {
    if (!v.is_boolean()) return invalid(v, "a boolean");
    out = v.get<bool>();
    return {};
}
// Integers count as numbers here, so 800 and 800.0 give the same width.
Status decode(const Json& v, double& out) {
    if (!v.is_number()) return invalid(v, "f64");
    out = v.get<double>();
    return {};
}
// Accepts any JSON unchecked, so the shape of fields such as windowEffects is left to whoever
// reads them.
Status decode(const Json& v, Json& out) {
    out = v;
    return {};
}
Status decode(const Json& v, WindowUrl& out) {
    if (!v.is_string()) return invalid(v, "a URL or a path");
    const auto& text = v.get_ref<const std::string&>();
    // Text that does not parse as a URL is not an error; it becomes an app path. Only the text is
    // kept from the input, and the kind is derived from it.
    out.kind = Url::parse(text) ? WindowUrl::Kind::External : WindowUrl::Kind::App;
    out.value = text;
    return {};
}
Status decode(const Json& v, WindowTheme& out) {
    return decode_enum(v, out, theme_names, "a theme");
}
Status decode(const Json& v, TitleBarStyle& out) {
    return decode_enum(v, out, title_bar_names, "a title bar style");
}
Status decode(const Json& v, BackgroundThrottling& out) {
    return decode_enum(v, out, throttling_names, "a throttling policy");
}
Status decode(const Json& v, ScrollBarStyle& out) {
    return decode_enum(v, out, scroll_bar_names, "a scroll bar style");
}

// Accepts integers from 0 to 255. A floating-point 255.0 is refused even though its value would
// fit.
Status decode_channel(const Json& v, std::uint8_t& out) {
    // JSON built in code holds non-negative numbers as signed integers; both forms are bytes.
    const bool in_range =
        v.is_number_unsigned()
            ? v.get<std::uint64_t>() <= 255
            : v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
    if (!in_range) return invalid(v, "u8");
    // The range check has passed, so the unsigned read is exact for both stored forms.
    out = static_cast<std::uint8_t>(v.get<std::uint64_t>());
    return {};
}

// Accepts a hex string, an array of three or four channels, or an object with named channels.
// Alpha is 255 when left out. The channels are gathered in a local array first, so a failure
// leaves out untouched.
Status decode(const Json& v, Rgba& out) {
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        // Reads the two hex digits starting at the given index, or returns -1 if either is not
        // one. For "a0" the value goes from 10 to 10 * 16 + 0 = 160.
        auto hex = [&](std::size_t at) -> int {
            int value = 0;
            for (std::size_t i = at; i < at + 2; ++i) {
                const char c = text[i];
                if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
                value = value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : (std::tolower(c) - 'a' + 10));
            }
            return value;
        };
        // The length must be checked first: the lines below index the text without bounds checks
        // of their own.
        if (text.size() != 7 && text.size() != 9)
            return fail("invalid color " + v.dump() + ", expected #rrggbb or #rrggbbaa");
        if (text[0] != '#')
            return fail("invalid color " + v.dump() + ", expected #rrggbb or #rrggbbaa");
        int parts[4] = {0, 0, 0, 255};
        // With 7 characters i runs from 0 to 2 and alpha stays 255; with 9 it reaches 3 and reads
        // alpha from indexes 7 and 8.
        for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
            parts[i] = hex(1 + i * 2);
            if (parts[i] < 0)
                return fail("invalid color " + v.dump() + ", expected #rrggbb or #rrggbbaa");
        }
        out = {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
               static_cast<std::uint8_t>(parts[2]), static_cast<std::uint8_t>(parts[3])};
        return {};
    }
    // An array of another length falls through to the type error at the end.
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        std::uint8_t parts[4] = {0, 0, 0, 255};
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (auto status = decode_channel(v[i], parts[i]); !status) return status;
        }
        out = {parts[0], parts[1], parts[2], parts[3]};
        return {};
    }
    if (v.is_object()) {
        std::uint8_t parts[4] = {0, 0, 0, 255};
        const char* names[4] = {"red", "green", "blue", "alpha"};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!v.contains(names[i])) {
                // Only alpha may be absent. An alpha that is present but null still goes to
                // decode_channel and fails.
                if (i == 3) continue;
                return fail(std::string("missing field `") + names[i] + "`");
            }
            if (auto status = decode_channel(v[names[i]], parts[i]); !status) return status;
        }
        out = {parts[0], parts[1], parts[2], parts[3]};
        return {};
    }
    return invalid(v, "a color");
}

// Writes straight into out, so a bad element leaves the earlier bytes changed. The optional
// overload passes a temporary, which keeps such a partial result out of the config.
Status decode(const Json& v, std::array<std::uint8_t, 16>& out) {
    if (!v.is_array() || v.size() != 16) return invalid(v, "an array of 16 bytes");
    for (std::size_t i = 0; i < 16; ++i) {
        if (auto status = decode_channel(v[i], out[i]); !status) return status;
    }
    return {};
}

// Null clears the value; anything else is decoded into a temporary and stored only on success. The
// overloads for bool, double and std::string must stay declared above this template, because
// argument-dependent lookup would not find later ones.
template <class T>
Status decode(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto status = decode(v, value); !status) return status;
    out = std::move(value);
    return {};
}

Json encode(const std::string& v) {
    return v;
}
Json encode(bool v) {
    return v;
}
Json encode(double v) {
    return v;
}
Json encode(const Json& v) {
    return v;
}
// The kind is not written; decode works it out again from the text.
Json encode(const WindowUrl& v) {
    return v.value;
}
Json encode(WindowTheme v) {
    return encode_enum(v, theme_names);
}
Json encode(TitleBarStyle v) {
    return encode_enum(v, title_bar_names);
}
Json encode(BackgroundThrottling v) {
    return encode_enum(v, throttling_names);
}
Json encode(ScrollBarStyle v) {
    return encode_enum(v, scroll_bar_names);
}
// Writes the four-element array form, alpha included, whichever form was read.
Json encode(const Rgba& v) {
    return {v.r, v.g, v.b, v.a};
}
Json encode(const std::array<std::uint8_t, 16>& v) {
    return v;
}
// An unset value becomes null, which the optional decode overload reads back as unset.
template <class T>
Json encode(const std::optional<T>& v) {
    return v ? encode(*v) : Json(nullptr);
}

}  // namespace

// Walks the table rather than the input's keys. It stops at the first error and drops the partly
// filled config.
Result<WindowConfig> window_config_from_json(const Json& input) {
    if (!input.is_object()) return fail(invalid(input, "struct WindowConfig").error());
    WindowConfig config;
    for (const auto& d : descriptors) {
        // Points into input once a spelling has been found, and doubles as the flag for the
        // duplicate check.
        const Json* value = nullptr;
        std::string seen;
        // Looks up one spelling of the current key. A second hit is an error even when both values
        // agree: userAgent together with user-agent fails as a duplicate of userAgent. Not finding
        // the name is no error.
        auto take = [&](const std::string& name) -> Status {
            const auto it = input.find(name);
            if (it == input.end()) return {};
            if (value) return fail("duplicate field `" + std::string(d.key) + "`");
            value = &*it;
            return {};
        };
        if (auto status = take(d.key); !status) return fail(status.error());
        // Without the comparison, a one-word key such as label would be found twice under the same
        // name and reported as its own duplicate.
        if (d.kebab_alias && kebab_case(d.key) != d.key) {
            if (auto status = take(kebab_case(d.key)); !status) return fail(status.error());
        }
        if (d.extra_alias) {
            if (auto status = take(d.extra_alias); !status) return fail(status.error());
        }
        // Only an absent key keeps the default. An explicit null goes on to decode, where it
        // clears an optional member but is a type error for a plain one such as title.
        if (!value) continue;
        Status status =
            std::visit([&](auto member) { return decode(*value, config.*member); }, d.field);
        // Puts the primary key in front, even if the input used an alias, as in: `width`: invalid
        // type: string "wide", expected f64.
        if (!status) return fail("`" + std::string(d.key) + "`: " + status.error());
    }
    return config;
}

Json window_config_to_json(const WindowConfig& config) {
    Json out = Json::object();
    for (const auto& d : descriptors) {
        // Each row writes one spelling, so the output can be read back without tripping the
        // duplicate check.
        out[d.key] = std::visit([&](auto member) { return encode(config.*member); }, d.field);
    }
    return out;
}

}  // namespace orm
