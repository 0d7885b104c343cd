// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/external_links.hpp"

#include <gtest/gtest.h>

namespace orm::host {
namespace {

TEST(ExternalLinks, OnlySchemesNoWebViewShowsGoToTheDesktop) {
    struct Case {
        const char* uri;
        bool outside;
    };
    // Case matters in both directions: "HTTPS:" must stay just as "MAILTO:" must leave. Text
    // without a scheme, the empty string included, stays too.
    const Case cases[] = {
        {"mailto:someone@example.org?subject=Hi", true},
        {"tel:+491234", true},
        {"ormentaplan://open/item", true},
        {"MAILTO:x@y", true},  // schemes are case-insensitive
        {"http://example.org/", false},
        {"https://example.org/", false},
        {"HTTPS://example.org/", false},
        {"file:///etc/passwd", false},
        {"data:text/html,x", false},
        {"about:blank", false},
        {"blob:https://example.org/1234", false},
        {"javascript:alert(1)", false},
        {"ws://example.org/", false},
        {"shell://localhost/", false},
        {"ipc://localhost/plugin%3Aapp%7Cversion", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hands_to_desktop(c.uri), c.outside) << c.uri;
}

TEST(ExternalLinks, OnlyTheUsersOwnClicksGoToTheDesktopAndAtMostOneASecond) {
    DesktopHandOff hand_off;
    struct Step {
        std::int64_t at_ms;
        bool gesture;
        bool handed;
    };
    const Step steps[] = {
        {0, false, false},     // a page's own navigation
        {10, true, true},      // the user's click
        {20, true, false},     // a second click within the second
        {500, false, false},   // a page's own, however timed
        {1009, true, false},   // still within the second of the last hand-off
        {1010, true, true},    // a second later
        {5000, false, false},  // never without a gesture
        {5001, true, true},
    };
    for (const auto& step : steps)
        EXPECT_EQ(hand_off.allow(step.gesture, step.at_ms), step.handed) << step.at_ms;
}

}  // namespace
}  // namespace orm::host
