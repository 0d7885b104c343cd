// SPDX-License-Identifier: Apache-2.0
// Reading release manifests in both forms.

#include <gtest/gtest.h>

#include "features/updater/core/release_manifest.hpp"

namespace orm::updater {
namespace {

// Takes manifest text through its two stages: parse_manifest_body for JSON syntax and nesting
// depth, then ReleaseManifest::from_json for the schema. The helper below joins them and prefixes
// a first-stage failure with "not JSON", which lets the schema test prove that a row failed in the
// second stage. The depth test calls the first stage directly, since its inputs never need to
// become a manifest.
Result<ReleaseManifest> read(const std::string& text) {
    auto document = parse_manifest_body(text);
    if (!document) return fail("not JSON: " + document.error());
    return ReleaseManifest::from_json(document->root());
}

TEST(ReleaseManifest, ReadsBothForms) {
    // Here `name` stands in for `version`, and both leading v letters are stripped. A null date
    // counts as absent and the unknown key "extra" is ignored.
    auto per_platform = read(R"({"name":"vv1.0.0","notes":"n","pub_date":null,
        "url":"not a url","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"s",
        "extra":1}}})");
    ASSERT_TRUE(per_platform) << per_platform.error();
    EXPECT_EQ(per_platform->version.to_string(), "1.0.0");
    EXPECT_EQ(per_platform->notes, "n");
    EXPECT_FALSE(per_platform->pub_date);
    ASSERT_TRUE(per_platform->platforms);
    EXPECT_EQ(per_platform->platforms->at("linux-x86_64").url.href(), "https://d.example/a");
    // Once platforms is present the top-level url is not even parsed into the result, so "not a
    // url" causes no error.
    EXPECT_FALSE(per_platform->url);

    // A null platforms counts as absent, which makes the top-level url and signature the ones that
    // matter.
    auto single = read(R"({"version":"0.2.0-rc.1+b","url":"https://d.example/f","signature":"s",
        "platforms":null,"pub_date":"2024-01-02T03:04:05.5+01:00"})");
    ASSERT_TRUE(single) << single.error();
    EXPECT_EQ(single->version.to_string(), "0.2.0-rc.1+b");
    EXPECT_FALSE(single->platforms);
    ASSERT_TRUE(single->url);
    EXPECT_EQ(single->url->href(), "https://d.example/f");
    EXPECT_EQ(single->signature, "s");
    ASSERT_TRUE(single->pub_date);
    // The offset is kept in minutes, so +01:00 reads as 60.
    EXPECT_EQ(single->pub_date->offset_minutes, 60);
}

TEST(ReleaseManifest, RejectsWhatDoesNotFitTheSchema) {
    const std::string entry = R"({"url":"https://d.example/a","signature":"s"})";
    // `name` and `version` fill one field, so giving both is a duplicate even when the values
    // agree. A null signature is reported like a missing one. One broken platform entry rejects
    // the whole manifest, as the row with a good "p" and a bad "q" shows.
    struct Case {
        std::string text;
        std::string message;  // empty: any message; a trailing "*" matches a prefix
    } cases[] = {
        {R"({"url":"https://d.example/a","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.0.0","name":"1.0.0","platforms":{}})", "duplicate field `version`"},
        {R"({"version":"1.0.0","version":"1.0.1","platforms":{}})", "duplicate field `version`"},
        {R"({"version":"1.0.0","notes":"a","notes":"b","platforms":{}})",
         "duplicate field `notes`"},
        {R"({"version":"1.0.0","platforms":{},"url":"https://a/","url":"https://b/"})",
         "duplicate field `url`"},
        {R"({"version":5,"platforms":{}})", "invalid type: integer `5`, expected a string"},
        {R"({"version":"1.0","platforms":{}})", ""},
        {R"({"version":"v","platforms":{}})", ""},
        {R"({"version":"1.0.0","pub_date":"2024-01-02","platforms":{}})",
         "invalid value for `pub_date`: *"},
        {R"({"version":"1.0.0","signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://d.example/f"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://d.example/f","signature":null})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"relative/path","signature":"s"})", ""},
        {R"({"version":"1.0.0","platforms":{"p":{"signature":"s"}}})", "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"p":{"url":"https://d.example/"}}})",
         "missing field `signature`"},
        {R"({"version":"1.0.0","platforms":{"p":)" + entry + R"(,"q":[]}})", ""},
        {R"({"version":"1.0.0","platforms":[]})", ""},
        {R"(["1.0.0"])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto manifest = read(c.text);
        ASSERT_FALSE(manifest);
        // Guards the table itself: a typo that made a row invalid JSON would otherwise pass as a
        // rejection, above all in rows that accept any message.
        ASSERT_FALSE(manifest.error().starts_with("not JSON")) << manifest.error();
        if (c.message.ends_with('*')) {
            EXPECT_TRUE(manifest.error().starts_with(c.message.substr(0, c.message.size() - 1)))
                << manifest.error();
        } else if (!c.message.empty()) {
            EXPECT_EQ(manifest.error(), c.message);
        }
    }
}

TEST(ReleaseManifest, RefusesBodiesNestedBeyondTheBound) {
    // One level more than allowed. The matching closers keep the text well formed, so depth is the
    // only reason left to refuse it.
    std::string deep(max_manifest_depth + 1, '[');
    deep += std::string(max_manifest_depth + 1, ']');
    EXPECT_FALSE(parse_manifest_body(deep));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(parse_manifest_body(R"({"notes":")" + std::string(500, '[') + R"("})"));
    EXPECT_FALSE(parse_manifest_body("<html>"));
}

}  // namespace
}  // namespace orm::updater
