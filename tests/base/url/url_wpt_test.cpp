// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>

#include "base/url/url.hpp"
#include "tests/base/url/url_cases.hpp"

namespace {

const std::string data_dir = ORMENTAPLAN_TEST_DATA_DIR "/wpt-url";

TEST(UrlStandardSuite, EveryUrlTestDataCaseMatches) {
    const auto cases = orm::url_test::load_cases(data_dir + "/urltestdata.json");
    // The loop below would pass on an empty list, so the floor makes a missing or cut-down data
    // file fail instead.
    ASSERT_GT(cases.size(), 800U) << "urltestdata.json missing or unreadable";
    for (const auto& testcase : cases) {
        // Runs parser and getters in this process and compares through the same mismatch() as the
        // probe test, without the probe's JSON lines in between.
        const auto actual = orm::url_test::describe(orm::url_test::parse_case(testcase));
        const auto difference = orm::url_test::mismatch(testcase, actual);
        if (!difference.empty()) {
            ADD_FAILURE() << orm::url_test::case_name(testcase) << ": " << difference;
        }
    }
}

// A valid href reads back as itself, so serializing is stable.
TEST(UrlStandardSuite, HrefOfEveryValidCaseReparsesToItself) {
    // No size check is needed here, because the test above already fails when this same file
    // yields too few cases.
    for (const auto& testcase : orm::url_test::load_cases(data_dir + "/urltestdata.json")) {
        const auto first = orm::url_test::parse_case(testcase);
        // Cases whose input is meant to fail have no href to read back, and whether the failure is
        // right is judged by the test above.
        if (!first) continue;
        // Parsed without the case's base: a serialized URL has to be absolute, so a result that
        // still leaned on the base would show up here.
        const auto again = orm::Url::parse(first->href());
        if (!again) {
            ADD_FAILURE() << orm::url_test::case_name(testcase) << ": href " << first->href()
                          << " does not parse";
        } else if (again->href() != first->href()) {
            ADD_FAILURE() << orm::url_test::case_name(testcase) << ": href " << first->href()
                          << " reparses as " << again->href();
        }
    }
}

TEST(UrlStandardSuite, PercentEncodingUtf8ColumnMatches) {
    const auto cases = orm::url_test::load_cases(data_dir + "/percent-encoding.json");
    ASSERT_FALSE(cases.empty()) << "percent-encoding.json missing or unreadable";
    for (const auto& testcase : cases) {
        const auto input = testcase.at("input").get<std::string>();
        const auto expected = testcase.at("output").at("utf-8").get<std::string>();
        // The same input serves as query and fragment, so one parse checks both getters. The https
        // scheme matters, as special schemes use their own query encode set, the one passed to
        // encode() below.
        const auto url = orm::Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->search(), "?" + expected) << "query of " << input;
        EXPECT_EQ(url->hash(), "#" + expected) << "fragment of " << input;
        // Calls the encoder directly as well, which tells a wrong encode set from a mistake in how
        // the parser splits or stores the URL.
        EXPECT_EQ(orm::percent::encode(input, orm::percent::EncodeSet::SpecialQuery), expected)
            << input;
    }
}

}  // namespace
