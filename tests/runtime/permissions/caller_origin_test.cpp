// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/caller_origin.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orm {
namespace {

struct OriginCase {
    const char* url;
    bool local;
};

void PrintTo(const OriginCase& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

class ClassifyOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(ClassifyOrigin, OnlyTheAppLocalOriginIsLocal) {
    const OriginCase& c = GetParam();
    const CallerOrigin origin = classify_origin(std::string_view(c.url));
    EXPECT_EQ(origin.is_local(), c.local);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyOrigin,
    testing::Values(
        OriginCase{"shell://localhost", true}, OriginCase{"shell://localhost/index.html", true},
        OriginCase{"shell://localhost/", true}, OriginCase{"SHELL://localhost/index.html", true},
        OriginCase{"shell://user:secret@localhost/", true},
        OriginCase{"shell://localhost:8080/", true},
        // Look-alikes.
        OriginCase{"shell://localhost.evil", false},
        OriginCase{"shell://localhost.evil/index.html", false},
        OriginCase{"shell://localhost./", false}, OriginCase{"shell://evil", false},
        OriginCase{"shell://evil/localhost", false},
        OriginCase{"shell://evil@localhost.evil/", false}, OriginCase{"shell://LOCALHOST/", false},
        OriginCase{"shell://localhost%2Eevil/", false}, OriginCase{"shell:localhost", false},
        OriginCase{"shell:///localhost", false}, OriginCase{"http://localhost", false},
        OriginCase{"https://localhost", false}, OriginCase{"ws://localhost", false},
        OriginCase{"blob:shell://localhost/0d5e", false},
        OriginCase{"https://app.ormentaplan.de", false}, OriginCase{"about:blank", false},
        // Not URLs at all.
        OriginCase{"null", false}, OriginCase{"", false}, OriginCase{"localhost", false},
        OriginCase{"//localhost", false}));

TEST(ClassifyOriginRemote, CarriesTheCallersUrl) {
    const CallerOrigin hosted = classify_origin(std::string_view("https://app.ormentaplan.de"));
    EXPECT_TRUE(hosted.is_remote());
    EXPECT_EQ(hosted.url(), "https://app.ormentaplan.de/");
    const CallerOrigin opaque = classify_origin(std::string_view("null"));
    EXPECT_TRUE(opaque.is_remote());
    EXPECT_EQ(opaque.url(), "null");
    EXPECT_TRUE(classify_origin(std::string_view("shell://localhost")).url().empty());
}

TEST(ClassifyOriginRegistered, RegisteredSchemesAreLocalAndOnlyThose) {
    const std::vector<std::string> schemes = {"ormentaplan"};
    EXPECT_TRUE(
        classify_origin(std::string_view("ormentaplan://anything/at/all"), schemes).is_local());
    EXPECT_FALSE(classify_origin(std::string_view("ormentaplan://anything/at/all")).is_local());
    EXPECT_FALSE(classify_origin(std::string_view("ormentaplanx://a"), schemes).is_local());
    EXPECT_FALSE(classify_origin(std::string_view("https://a"), schemes).is_local());
}

TEST(ClassifyOriginBase, SameSchemeHostAndPortAsTheFrontEndUrlIsLocal) {
    auto base = Url::parse("http://127.0.0.1:1430/");
    ASSERT_TRUE(base.has_value());
    struct Case {
        const char* url;
        bool local;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1430", true},
        {"http://127.0.0.1:1430/deep/page?q=1", true},
        {"http://127.0.0.1:1431/", false},
        {"http://127.0.0.1/", false},
        {"https://127.0.0.1:1430/", false},
        {"http://127.0.0.2:1430/", false},
        // The app-local origin stays local whatever the base.
        {"shell://localhost/", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_origin(std::string_view(c.url), {}, &*base).is_local(), c.local)
            << c.url;
    }
}

}  // namespace
}  // namespace orm
