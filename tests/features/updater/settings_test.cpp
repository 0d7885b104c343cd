// SPDX-License-Identifier: Apache-2.0
// Reading the updater's settings object.

#include <gtest/gtest.h>

#include "features/updater/core/updater_settings.hpp"

namespace orm::updater {
namespace {

// Includes the trailing space, so what follows it is exactly the detail text.
const std::string wrapper =
    "Error deserializing 'plugins.updater' within your Shell configuration: ";

Result<UpdaterSettings> load(const char* text) {
    return load_updater_settings(json::Value::parse(text));
}

// Shows what the loader tolerates: absent endpoints count as none, unknown fields are ignored, and
// multi-word names may be written in camel case or with hyphens. Of the values, just the number of
// endpoints and the insecure transport switch are compared; the rest merely has to load.
TEST(UpdaterSettings, LoadsValidObjects) {
    struct Case {
        const char* text;
        std::size_t endpoints;
        bool insecure_switch;
    } cases[] = {
        {R"({"endpoints":["https://h.example/api/{{target}}/{{current_version}}"],"pubkey":""})", 1,
         false},
        {R"({"pubkey":"abc"})", 0, false},
        {R"({"pubkey":"","unknown":{"x":1},"endpoints":[]})", 0, false},
        {R"({"pubkey":"","dangerousInsecureTransportProtocol":true,
             "dangerousAcceptInvalidCerts":true,"dangerousAcceptInvalidHostnames":true})",
         0, true},
        {R"({"pubkey":"","dangerous-insecure-transport-protocol":true,
             "dangerous-accept-invalid-certs":false})",
         0, true},
        {R"({"pubkey":"","windows":{"installMode":"quiet","installerArgs":["/S"]}})", 0, false},
        {R"({"pubkey":"","windows":{"install-mode":"basicUi","installer-args":[]}})", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto settings = load(c.text);
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->endpoints.size(), c.endpoints);
        EXPECT_EQ(settings->dangerous_insecure_transport_protocol, c.insecure_switch);
    }
}

// Parsing the URL escapes braces in the path, { to %7B and } to %7D, but leaves those of the query
// alone. A placeholder can therefore appear in href() in two spellings.
TEST(UpdaterSettings, EscapesBracesOfTheEndpointPath) {
    auto settings =
        load(R"({"endpoints":["https://h.example/api/{{target}}/{{current_version}}?a={{arch}}"],
                 "pubkey":""})");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->endpoints.at(0).href(),
              "https://h.example/api/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D?a={{arch}}");
}

// One bad entry rejects the whole object: in the third case the first endpoint is fine and the ftp
// one still makes loading fail.
TEST(UpdaterSettings, RejectsInvalidObjectsWithTheWrappedMessage) {
    struct Case {
        const char* text;
        const char* detail;  // empty: any message from the facility
    } cases[] = {
        {R"({"endpoints":[]})", "missing field `pubkey`"},
        {R"({"endpoints":["http://h.example/u"],"pubkey":""})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"endpoints":["https://ok.example/","ftp://h.example/"],"pubkey":""})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"endpoints":["not a url"],"pubkey":""})", ""},
        {R"({"endpoints":"https://h.example/","pubkey":""})", ""},
        {R"({"pubkey":5})", ""},
        {R"({"pubkey":"","dangerousAcceptInvalidCerts":"yes"})", ""},
        {R"({"pubkey":"","windows":{"installMode":"loud"}})", ""},
        {R"({"pubkey":"","windows":[]})", ""},
        {R"([1])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto settings = load(c.text);
        ASSERT_FALSE(settings);
        // Has to stop the test on a mismatch, because the next line cuts off the wrapper by length
        // and would otherwise return a meaningless piece.
        ASSERT_TRUE(settings.error().starts_with(wrapper)) << settings.error();
        const std::string detail = settings.error().substr(wrapper.size());
        // True when detail has at least one character; the exact wording is compared just for
        // those cases.
        if (*c.detail) {
            EXPECT_EQ(detail, c.detail);
        } else {
            EXPECT_FALSE(detail.empty());
        }
    }
}

}  // namespace
}  // namespace orm::updater
