// SPDX-License-Identifier: Apache-2.0
#include "runtime/config/window_config.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Named: GCC 12 at -O3 takes the strings of a WindowConfig{} temporary for uninitialized.
const WindowConfig defaults;

using nlohmann::json;

// Text that is not JSON makes json::parse throw, so the Result reports just those errors found
// while converting a well-formed value.
Result<WindowConfig> read(std::string_view text) {
    return window_config_from_json(json::parse(text));
}

// A failed conversion is recorded as a test failure and the defaults are returned, so a loop over
// many cases goes on to the next one. An ASSERT cannot be used here because it needs a function
// returning void.
WindowConfig read_ok(const json& value) {
    auto config = window_config_from_json(value);
    EXPECT_TRUE(config) << value.dump() << ": " << (config ? "" : config.error());
    return config ? *config : defaults;
}

TEST(WindowConfigJson, EveryKeyReadsUnderItsNameAndEveryAlias) {
    struct Case {
        const char* key;
        std::vector<const char*> aliases;
        json value;  // differs from the default
    };
    const Case cases[] = {
        {"label", {}, "second"},
        {"create", {}, false},
        {"url", {}, "https://site.test/start"},
        {"userAgent", {"user-agent"}, "Agent/1"},
        {"dragDropEnabled", {"drag-drop-enabled"}, false},
        {"center", {}, true},
        {"x", {}, 10},
        {"y", {}, 20.5},
        {"width", {}, 1024},
        {"height", {}, 700},
        {"minWidth", {"min-width"}, 300},
        {"minHeight", {"min-height"}, 200},
        {"maxWidth", {"max-width"}, 3000},
        {"maxHeight", {"max-height"}, 2000},
        {"preventOverflow", {"prevent-overflow"}, json{{"width", 10}, {"height", 20}}},
        {"resizable", {}, false},
        {"maximizable", {}, false},
        {"minimizable", {}, false},
        {"closable", {}, false},
        {"title", {}, "A title"},
        {"fullscreen", {}, true},
        {"focus", {}, false},
        {"focusable", {}, false},
        {"transparent", {}, true},
        {"maximized", {}, true},
        {"visible", {}, false},
        {"decorations", {}, false},
        {"alwaysOnBottom", {"always-on-bottom"}, true},
        {"alwaysOnTop", {"always-on-top"}, true},
        {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, true},
        {"contentProtected", {"content-protected"}, true},
        {"skipTaskbar", {"skip-taskbar"}, true},
        {"windowClassname", {}, "ormentaplan"},
        {"theme", {}, "dark"},
        {"titleBarStyle", {"title-bar-style"}, "Transparent"},
        {"trafficLightPosition", {"traffic-light-position"}, json{{"x", 1}, {"y", 2}}},
        {"hiddenTitle", {"hidden-title"}, true},
        {"acceptFirstMouse", {"accept-first-mouse"}, true},
        {"tabbingIdentifier", {"tabbing-identifier"}, "tabs"},
        {"additionalBrowserArgs", {"additional-browser-args"}, "--flag"},
        {"shadow", {}, false},
        {"windowEffects", {"window-effects"}, json{{"effects", {"blur"}}}},
        {"incognito", {}, true},
        {"parent", {}, "main"},
        {"proxyUrl", {"proxy-url"}, "http://proxy.test:3128"},
        {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, true},
        {"browserExtensionsEnabled", {"browser-extensions-enabled"}, true},
        {"useHttpsScheme", {"use-https-scheme"}, true},
        {"devtools", {}, true},
        {"backgroundColor", {"background-color"}, "#102030"},
        {"backgroundThrottling", {"background-throttling"}, "suspend"},
        {"javascriptDisabled", {"javascript-disabled"}, true},
        {"allowLinkPreview", {"allow-link-preview"}, false},
        {"disableInputAccessoryView",
         {"disable-input-accessory-view", "disable_input_accessory_view"},
         true},
        {"dataDirectory", {"data-directory"}, "/tmp/data"},
        {"dataStoreIdentifier",
         {"data-store-identifier"},
         json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
        {"scrollBarStyle", {"scroll-bar-style"}, "fluentOverlay"},
    };
    for (const auto& c : cases) {
        // An object with one key shows that the key is accepted alone and that its effect does not
        // depend on any other key.
        const WindowConfig by_name = read_ok(json{{c.key, c.value}});
        // This check is why each table value must differ from the default: a key that was ignored
        // would otherwise go unnoticed.
        EXPECT_NE(by_name, defaults) << c.key << " was not read";
        // Written back, the key comes out under its primary name with the same value.
        const auto written = json::parse(window_config_to_json(by_name).dump());
        // Numbers are compared as doubles, so a 1024 in the table equals a written 1024.0.
        if (c.value.is_number()) {
            EXPECT_DOUBLE_EQ(written.at(c.key).get<double>(), c.value.get<double>()) << c.key;
        } else if (std::string_view(c.key) != "backgroundColor") {
            // Color text is left out of this comparison; color values are checked in
            // ReadsValueForms and in the round trip.
            EXPECT_EQ(written.at(c.key), c.value) << c.key;
        }
        // An alias must yield the same configuration as the primary key. Since by_name differs
        // from the defaults, an ignored alias fails here too.
        for (const char* alias : c.aliases) {
            EXPECT_EQ(read_ok(json{{alias, c.value}}), by_name) << alias;
        }
    }
    // Every key of the description is in the table above.
    EXPECT_EQ(window_config_to_json(defaults).size(), std::size(cases));
}

TEST(WindowConfigJson, WindowClassnameHasNoAliasAndUnknownKeysAreIgnored) {
    EXPECT_EQ(read_ok(json{{"window-classname", "x"}}), defaults);
    // Matching is exact: "Title" does not set the title, and "min_width" is no alias of minWidth,
    // although disableInputAccessoryView does have a form with underscores. The wrong type behind
    // an unknown key causes no error either.
    const WindowConfig config =
        read_ok(json::parse(R"({"label": "second", "bogus": 1, "futureKey": {"a": []},
                                                        "Title": "case matters", "min_width": 5})"));
    WindowConfig expected;
    expected.label = "second";
    EXPECT_EQ(config, expected);
}

TEST(WindowConfigJson, AbsentAndNullOptionalKeysKeepDefaults) {
    const WindowConfig empty = read_ok(json::object());
    EXPECT_EQ(empty, defaults);
    EXPECT_EQ(empty.url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
    // For these keys null means the same as leaving the key out. That does not hold for every key:
    // a null title is refused in WrongTypesFailWithAMessage.
    EXPECT_EQ(
        read_ok(json::parse(R"({"x": null, "maxWidth": null, "theme": null, "devtools": null})")),
        defaults);
}

TEST(WindowConfigJson, ReadsValueForms) {
    // The text itself selects the kind: an https address becomes External, while a relative path
    // becomes App and is kept unchanged.
    EXPECT_EQ(read_ok(json{{"url", "https://site.test/"}}).url,
              (WindowUrl{WindowUrl::Kind::External, "https://site.test/"}));
    EXPECT_EQ(read_ok(json{{"url", "settings/page.html"}}).url,
              (WindowUrl{WindowUrl::Kind::App, "settings/page.html"}));

    struct Color {
        json value;
        Rgba rgba;
    };
    // Without an alpha part the color is opaque, so "#102030" ends in 255, while the last two
    // digits of "#10203040" give 0x40. An explicit alpha of 0 must be kept and not be taken for a
    // missing one. Hex digits may mix upper and lower case.
    const Color colors[] = {
        {"#102030", {0x10, 0x20, 0x30, 0xff}},
        {"#10203040", {0x10, 0x20, 0x30, 0x40}},
        {"#aBcDeF", {0xab, 0xcd, 0xef, 0xff}},
        {json::array({1, 2, 3}), {1, 2, 3, 255}},
        {json::array({1, 2, 3, 4}), {1, 2, 3, 4}},
        {json{{"red", 1}, {"green", 2}, {"blue", 3}}, {1, 2, 3, 255}},
        {json{{"red", 1}, {"green", 2}, {"blue", 3}, {"alpha", 0}}, {1, 2, 3, 0}},
    };
    for (const auto& c : colors) {
        EXPECT_EQ(read_ok(json{{"backgroundColor", c.value}}).background_color, c.rgba)
            << c.value.dump();
    }
}

TEST(WindowConfigJson, WrongTypesFailWithAMessage) {
    struct Case {
        const char* input;
        // Each part must occur somewhere in the error text. Their order and the wording between
        // them are left open.
        std::vector<const char*> message_parts;
    };
    // The color rows fail for different reasons: "#12345" has five digits, "#12345g" ends in a
    // character that is not hex, 300 and -1 lie outside 0 to 255, and the object lacks blue. The
    // identifier has 2 of its 16 bytes, and the last two inputs are not objects at all.
    const Case cases[] = {
        {R"({"width": "wide"})", {"width", "invalid type", "wide"}},
        {R"({"min-width": "900"})", {"invalid type"}},
        {R"({"center": 1})", {"center", "invalid type"}},
        {R"({"title": false})", {"title", "invalid type"}},
        {R"({"title": null})", {"title", "invalid type"}},
        {R"({"url": 5})", {"url", "invalid type"}},
        {R"({"x": [1]})", {"x", "invalid type"}},
        {R"({"theme": "blue"})", {"theme", "blue"}},
        {R"({"titleBarStyle": "overlay"})", {"titleBarStyle", "overlay"}},
        {R"({"backgroundColor": "#12345"})", {"backgroundColor"}},
        {R"({"backgroundColor": "#12345g"})", {"backgroundColor"}},
        {R"({"backgroundColor": [300, 0, 0]})", {"backgroundColor"}},
        {R"({"backgroundColor": [-1, 0, 0]})", {"backgroundColor"}},
        {R"({"backgroundColor": {"red": 1, "green": 2}})", {"backgroundColor", "blue"}},
        {R"({"dataStoreIdentifier": [1, 2]})", {"dataStoreIdentifier"}},
        {R"([])", {"invalid type"}},
        {R"(null)", {"invalid type"}},
    };
    for (const auto& c : cases) {
        auto result = read(c.input);
        // Ends the test if the input was accepted, because error() is read next.
        ASSERT_FALSE(result) << c.input;
        EXPECT_FALSE(result.error().empty()) << c.input;
        for (const char* part : c.message_parts) {
            EXPECT_NE(result.error().find(part), std::string::npos)
                << c.input << " -> " << result.error();
        }
    }
}

// Giving both names is an error even when the values agree, as in the second input. The last two
// inputs use the underscore alias, once beside the primary name and once beside the other alias.
TEST(WindowConfigJson, AKeyGivenUnderTwoNamesIsADuplicate) {
    for (const char* input : {
             R"({"minWidth": 1, "min-width": 2})",
             R"({"minWidth": 1, "min-width": 1})",
             R"({"disableInputAccessoryView": true, "disable_input_accessory_view": true})",
             R"({"disable-input-accessory-view": true, "disable_input_accessory_view": false})",
         }) {
        auto result = read(input);
        ASSERT_FALSE(result) << input;
        EXPECT_NE(result.error().find("duplicate"), std::string::npos) << result.error();
    }
}

// The trip goes through dumped text and not just through the JSON value, so number formatting,
// escaping and parsing are part of what must preserve the configuration.
TEST(WindowConfigJson, ChangedConfigurationRoundTrips) {
    WindowConfig config;
    config.label = "settings";
    config.create = false;
    config.url = {WindowUrl::Kind::External, "https://site.test/a?b=1"};
    config.user_agent = "Agent/2";
    config.center = true;
    config.x = 12.5;
    config.y = -40;
    // Fractions such as 1024.25 and 12.5 are exact in binary, so the equality check below does not
    // depend on rounding.
    config.width = 1024.25;
    config.height = 640;
    config.min_width = 320;
    config.max_height = 4000;
    config.prevent_overflow = json{{"width", 10}, {"height", 20}};
    config.resizable = false;
    // The dash lies outside ASCII, so the title also checks that UTF-8 text comes back unchanged.
    config.title = "Einstellungen – Ormentaplan";
    config.always_on_top = true;
    config.window_classname = "orm";
    config.theme = WindowTheme::Light;
    config.title_bar_style = TitleBarStyle::Overlay;
    config.traffic_light_position = json{{"x", 3}, {"y", 4}};
    config.window_effects = json{{"effects", {"mica"}}, {"radius", 2.5}};
    config.parent = "main";
    config.devtools = false;
    config.background_color = Rgba{1, 2, 3, 4};
    config.background_throttling = BackgroundThrottling::Throttle;
    config.disable_input_accessory_view = true;
    config.data_directory = "/tmp/orm data";
    // The bytes include 0 and 255, the two ends of the range an element can hold.
    config.data_store_identifier =
        std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
    config.scroll_bar_style = ScrollBarStyle::FluentOverlay;

    // The defaults are sent through as well, which covers the fields that the changed
    // configuration leaves unset.
    for (const WindowConfig& original : {config, defaults}) {
        const auto text = window_config_to_json(original).dump();
        EXPECT_EQ(read_ok(json::parse(text)), original) << text;
    }
    // App-local paths stay app-local.
    WindowConfig local;
    // The kind is compared together with the path, so a path that came back as External would
    // fail.
    local.url = {WindowUrl::Kind::App, "settings.html"};
    EXPECT_EQ(read_ok(json::parse(window_config_to_json(local).dump())).url, local.url);
}

}  // namespace
}  // namespace orm
