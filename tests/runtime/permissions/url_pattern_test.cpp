// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/url_pattern.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

TEST(UrlPattern, MatchesComponentByComponent) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://*.example.com/*", "https://app.example.com/page", true},
        {"https://*.example.com/*", "https://a.b.example.com/", true},
        // A host wildcard cannot reach into the path.
        {"https://*.example.com/*", "https://evil.test/.example.com/page", false},
        {"https://*.example.com/*", "https://example.com/page", false},
        {"https://*.example.com/*", "http://app.example.com/page", false},
        {"https://*.example.com/*", "https://app.example.com:8443/page", false},
        {"https://example.com", "https://example.com/", true},
        {"https://example.com", "https://example.com/other", false},
        {"https://example.com:*/*", "https://example.com:8443/x", true},
        {"https://example.com/app/*", "https://example.com/app/x?y#z", true},
        {"https://example.com/app/*", "https://example.com/apps", false},
        {"https://example.com/*?mode=a", "https://example.com/x?mode=a", true},
        {"https://example.com/*?mode=a", "https://example.com/x?mode=b", false},
        {"HTTPS://Example.COM/*", "https://example.com/x", true},
        {"*://example.com/*", "http://example.com/x", true},
    };
    for (const Case& c : cases) {
        auto pattern = UrlPattern::parse(c.pattern);
        // Stops the test here, since the optional is dereferenced below.
        ASSERT_TRUE(pattern.has_value()) << c.pattern;
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
    }
}

TEST(UrlPattern, RejectsPatternsWithoutSchemeOrHost) {
    for (const char* bad : {"example.com/*", "://example.com", "https:///path", "", "https://"}) {
        EXPECT_FALSE(UrlPattern::parse(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace orm
