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

}  // namespace
}  // namespace orm::host
