// SPDX-License-Identifier: Apache-2.0
// The event name rule, event targets as JSON, and which listeners each kind of emission reaches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_decode.hpp"
#include "host/events/core/event_name.hpp"
#include "host/events/core/event_target.hpp"
#include "host/events/core/host_events.hpp"

namespace orm::events {
namespace {

TEST(EventName, AcceptsLettersDigitsAndTheFourMarksOnly) {
    // The name is a std::string and not a C string because one case holds a NUL byte in the
    // middle.
    struct Case {
        std::string name;
        bool valid;
    };
    // Letters and numbers count in any script, including the number kinds Nl and No. The line
    // separator literal is split because a hex escape would take the following "b" as one more
    // digit. The NUL case passes its length, or the string would end at "a" and be valid. The
    // overlong slash must fail on its encoding, since a lenient decoder would turn it into the
    // allowed "/".
    const std::vector<Case> cases = {
        {"", true},
        {"shell://resize", true},
        {"deep-link://new-url", true},
        {"a_b-c/d:e", true},
        {"\xC3\x84rger", true},              // Ärger
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
        {"\xD9\xA3", true},                  // Arabic-Indic three (Nd)
        {"\xE2\x85\xAB", true},              // Roman numeral twelve (Nl)
        {"\xC2\xBD", true},                  // one half (No)
        {"a b", false},
        {"a.b", false},
        {"a'b", false},
        {"a\"b", false},
        {"a\\b", false},
        {"a\nb", false},
        {"a\xE2\x80\xA8"
         "b",
         false},                      // line separator: would end a script string
        {"\xF0\x9F\x98\x80", false},  // emoji
        {"a@b", false},
        {"a+b", false},
        {std::string("a\0b", 3), false},
        {"\xFF", false},      // not UTF-8
        {"\xC3", false},      // truncated sequence
        {"\xC0\xAF", false},  // overlong "/"
    };
    for (const Case& c : cases) {
        // The plain check and the parser have to agree on each name, so both run against the same
        // table.
        EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
        EXPECT_EQ(EventName::parse(c.name).has_value(), c.valid) << c.name;
    }
}

TEST(EventName, PageAndNativeCallersGetTheirOwnMessages) {
    // The message for pages states the rule without repeating the rejected name.
    auto page = EventName::parse("has space");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(),
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");

    // Same rule, but the native wording ends with the offending name.
    auto native = EventName::for_native("has space");
    ASSERT_FALSE(native);
    EXPECT_EQ(native.error(),
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: has space");

    // The type is checked before the name rule, so a number gets the decoder's wording and not the
    // message about allowed characters.
    auto not_text = EventName::from_json(json::Node(json::Value(5)));
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error(), "invalid type: integer `5`, expected a string");
}

TEST(EventTarget, DecodesEveryKindAndIgnoresUnknownKeys) {
    struct Case {
        const char* json;
        EventTarget expected;
    };
    // A label on App is accepted and dropped, the order of the keys does not matter, and a label
    // may hold spaces and quotes: labels do not follow the event name rule.
    const std::vector<Case> cases = {
        {R"({"kind":"Any"})", EventTarget::any()},
        {R"({"kind":"App","label":"ignored"})", EventTarget::app()},
        {R"({"kind":"AnyLabel","label":"main"})", EventTarget::any_label("main")},
        {R"({"kind":"Window","label":"main"})", EventTarget::window("main")},
        {R"({"label":"","kind":"Webview"})", EventTarget::webview("")},
        {R"({"kind":"WebviewWindow","label":"a 'b'","extra":1})",
         EventTarget::webview_window("a 'b'")},
    };
    for (const Case& c : cases) {
        auto doc = json::Document::parse(c.json);
        ASSERT_TRUE(doc) << c.json;
        auto target = EventTarget::from_json(doc->root());
        // Stops here on failure, because the next line dereferences the target.
        ASSERT_TRUE(target) << c.json << ": " << target.error();
        EXPECT_EQ(*target, c.expected) << c.json;
        // What the page store keeps is the same target again.
        EXPECT_EQ(EventTarget::from_json(json::Node(target->to_json())).value(), c.expected);
    }
    // Fixes the exact text: Any carries no label key at all, and the kind comes before the label.
    EXPECT_EQ(EventTarget::any().to_json().dump(), R"({"kind":"Any"})");
    EXPECT_EQ(EventTarget::window("main").to_json().dump(), R"({"kind":"Window","label":"main"})");
}

TEST(EventTarget, RejectsMalformedTargetsWithTheReadersWording) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Kinds are case-sensitive, so "window" is unknown. A label is required for Window, while Any
    // and App do without one. Null does not count as a missing label but as a wrong type. The
    // repeated `kind` is an error even though the values are both valid kinds, so neither the
    // first nor the last silently wins.
    const std::vector<Case> cases = {
        {R"("Any")", R"(invalid type: string "Any", expected internally tagged enum EventTarget)"},
        {"null", "invalid type: null, expected internally tagged enum EventTarget"},
        {"{}", "missing field `kind`"},
        {R"({"label":"main"})", "missing field `kind`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":"window","label":"main"})",
         "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
         "`Webview`, `WebviewWindow`"},
        {R"({"kind":"Window"})", "missing field `label`"},
        {R"({"kind":"AnyLabel","label":null})", "invalid type: null, expected a string"},
        {R"({"kind":"Webview","label":5})", "invalid type: integer `5`, expected a string"},
        {R"({"kind":"Any","kind":"App"})", "duplicate field `kind`"},
    };
    for (const Case& c : cases) {
        auto doc = json::Document::parse(c.json);
        // Every body is well-formed JSON, the duplicate key included, so the failure below comes
        // from the target reader and not from the parser.
        ASSERT_TRUE(doc) << c.json;
        auto target = EventTarget::from_json(doc->root());
        ASSERT_FALSE(target) << c.json;
        EXPECT_EQ(target.error(), c.message) << c.json;
    }
}

TEST(EventFilter, EachEmissionAgainstEachListenerTarget) {
    // Columns: the target a listener registered with.
    const std::vector<EventTarget> listeners = {
        EventTarget::any(),           EventTarget::any_label("main"),
        EventTarget::app(),           EventTarget::window("main"),
        EventTarget::webview("main"), EventTarget::webview_window("main"),
        EventTarget::window("other"), EventTarget::webview("other"),
    };
    // Each row sends one kind of emission past all eight listeners.
    struct Row {
        const char* what;
        EventFilter filter;
        const char* reaches;  // one digit per column
    };
    // Reading one row: "10011100" for AnyLabel main reaches the Any listener and then Window,
    // Webview and WebviewWindow main. It misses column two, a listener registered as AnyLabel
    // main, which only the two broadcast rows reach. Column one is 1 throughout, so an Any
    // listener hears every emission here. EventFilter::window("main") differs from a target of
    // Window main by also reaching WebviewWindow main, and labelled("main") reaches the same
    // listeners as AnyLabel main.
    const std::vector<Row> rows = {
        {"emit to all", EventFilter::all(), "11111111"},
        {"emit_to Any", EventFilter::for_target(EventTarget::any()), "11111111"},
        {"emit_to AnyLabel main", EventFilter::for_target(EventTarget::any_label("main")),
         "10011100"},
        {"emit_to App", EventFilter::for_target(EventTarget::app()), "10100000"},
        {"emit_to Window main", EventFilter::for_target(EventTarget::window("main")), "10010000"},
        {"emit_to Webview main", EventFilter::for_target(EventTarget::webview("main")), "10001000"},
        {"emit_to WebviewWindow main", EventFilter::for_target(EventTarget::webview_window("main")),
         "10000100"},
        {"emit_to Window other", EventFilter::for_target(EventTarget::window("other")), "10000010"},
        {"window main (host window events)", EventFilter::window("main"), "10010100"},
        {"labelled main (host drag events)", EventFilter::labelled("main"), "10011100"},
    };
    for (const Row& row : rows) {
        // Building the whole row before comparing makes a failure show every column that differs,
        // not just the first.
        std::string got;
        for (const EventTarget& listener : listeners)
            got += row.filter.passes(listener) ? '1' : '0';
        EXPECT_EQ(got, row.reaches) << row.what;
    }
}

// Covers the path from an event's name to its delivery kind, and from there to the filter that
// picks listeners.
TEST(HostEvents, WindowEventsGoToTheWindowAndDragEventsToLabelledMain) {
    using host_event::Delivery;
    struct Case {
        std::string_view name;
        Delivery delivery;
    };
    // Creation events go to everyone, changes to a window go to that window, and drags go to
    // whatever carries the label.
    const std::vector<Case> cases = {
        {"shell://window-created", Delivery::All},     {"shell://webview-created", Delivery::All},
        {"shell://resize", Delivery::Window},          {"shell://move", Delivery::Window},
        {"shell://close-requested", Delivery::Window}, {"shell://destroyed", Delivery::Window},
        {"shell://focus", Delivery::Window},           {"shell://blur", Delivery::Window},
        {"shell://scale-change", Delivery::Window},    {"shell://theme-changed", Delivery::Window},
        {"shell://drag-enter", Delivery::Labelled},    {"shell://drag-over", Delivery::Labelled},
        {"shell://drag-drop", Delivery::Labelled},     {"shell://drag-leave", Delivery::Labelled},
    };
    for (const Case& c : cases) {
        // The host's own names have to satisfy the same rule as names from pages, or no page could
        // listen for them.
        ASSERT_TRUE(is_valid_event_name(c.name)) << c.name;
        EXPECT_EQ(host_event::delivery_of(c.name), c.delivery) << c.name;
    }
    // An unknown name has no delivery kind. It does not fall back to All, so a new host event
    // needs an entry of its own.
    EXPECT_EQ(host_event::delivery_of("shell://unknown"), std::nullopt);

    // The edge case pages rely on: a Webview-targeted listener gets drags but not resizes.
    const auto webview_main = EventTarget::webview("main");
    // The window filter passes Window and WebviewWindow targets with the label, which leaves a
    // plain Webview target out.
    EXPECT_FALSE(host_event::filter_for(Delivery::Window, "main").passes(webview_main));
    EXPECT_TRUE(host_event::filter_for(Delivery::Labelled, "main").passes(webview_main));
}

TEST(HostEvents, PayloadShapes) {
    EXPECT_EQ(host_event::size_payload(1280, 800).dump(), R"({"width":1280,"height":800})");
    // Coordinates may be negative, as for a window partly past the left edge, so the payload must
    // keep the sign.
    EXPECT_EQ(host_event::position_payload(-8, 20).dump(), R"({"x":-8,"y":20})");
    EXPECT_EQ(host_event::label_payload("main").dump(), R"({"label":"main"})");
    // The scale is a floating-point number and prints as 2.0, while the size stays in whole
    // numbers.
    EXPECT_EQ(host_event::scale_change_payload(2.0, 10, 20).dump(),
              R"({"scaleFactor":2.0,"size":{"width":10,"height":20}})");
    // The position is floating point here, so the whole numbers passed in come out as 1.0 and 2.0,
    // unlike in position_payload().
    EXPECT_EQ(host_event::drag_payload({"/a b", "/c"}, 1, 2).dump(),
              R"({"paths":["/a b","/c"],"position":{"x":1.0,"y":2.0}})");
    // The key is left out altogether; a page does not receive an empty list.
    EXPECT_FALSE(host_event::drag_over_payload(1, 2).contains("paths"));
}

TEST(HostEvents, ThemeFollowsTheGtkThemeNameSuffix) {
    struct Case {
        const char* gtk_theme;
        const char* theme;
    };
    // The ending must follow a hyphen and be spelled in one of the known ways: "-dark", "-Dark"
    // and "-Darker" match, "-DARK" does not. "Adwaita:dark" is light because the colon form is the
    // syntax of the GTK_THEME variable and has no meaning in a theme name. The next test covers it
    // there.
    for (const Case& c : std::vector<Case>{{"Adwaita", "light"},
                                           {"Adwaita-dark", "dark"},
                                           {"Yaru-Dark", "dark"},
                                           {"Arc-Darker", "dark"},
                                           {"Adwaita:dark", "light"},
                                           {"Darkness", "light"},
                                           {"Yaru-DARK", "light"},
                                           {"", "light"}}) {
        EXPECT_EQ(host_event::theme_from_gtk_theme_name(c.gtk_theme), c.theme) << c.gtk_theme;
    }
}

// Combines three inputs in order of rank: the variable, then the theme name together with the dark
// preference.
TEST(HostEvents, TheThemeIsWhatGtkShows) {
    struct Case {
        const char* variable;  // GTK_THEME
        const char* name;      // the theme name setting
        bool prefer_dark;
        const char* theme;
    };
    // When the variable does not decide, a dark name or the preference is enough: Adwaita turns
    // dark with the preference on, and Adwaita-dark is dark with it off. When the variable is
    // "Adwaita", the result is light although both the name and the preference ask for dark. The
    // suffix rule holds for the variable too, as "Arc-Dark" shows. HighContrastInverse is dark
    // without any dark suffix, so the high contrast names need a rule of their own, ahead of the
    // preference.
    const Case cases[] = {
        {"", "Adwaita", false, "light"},
        {"", "Adwaita", true, "dark"},
        {"", "Adwaita-dark", false, "dark"},
        {"", "Yaru", true, "dark"},
        // The variable decides alone, as GTK lets it.
        {"Adwaita:dark", "Adwaita", false, "dark"},
        {"Adwaita:light", "Adwaita", true, "light"},
        {"Adwaita", "Adwaita-dark", true, "light"},
        {"Arc-Dark", "Adwaita", false, "dark"},
        // High contrast has no dark variant; its inverse is light on dark.
        {"", "HighContrast", true, "light"},
        {"", "HighContrastInverse", false, "dark"},
        {"HighContrast:inverse", "Adwaita", false, "dark"},
        {"HighContrast", "Adwaita", true, "light"},
    };
    for (const Case& c : cases) {
        // The three inputs are passed as arguments, so the test neither changes the environment
        // nor touches the GTK settings.
        EXPECT_EQ(host_event::shown_theme(c.variable, c.name, c.prefer_dark), c.theme)
            << c.variable << " " << c.name << " " << c.prefer_dark;
    }
}

}  // namespace
}  // namespace orm::events
