// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/label_pattern.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orm {
namespace {

struct GlobCase {
    const char* pattern;
    const char* label;
    bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os) {
    *os << '"' << c.pattern << "\" vs \"" << c.label << '"';
}

class LabelPatternMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(LabelPatternMatch, MatchesAsGlob) {
    const GlobCase& c = GetParam();
    auto pattern = LabelPattern::parse(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelPatternMatch,
    testing::Values(
        // The literal pattern of this build is exact, not a prefix or substring.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
        GlobCase{"main", "main2", false}, GlobCase{"main", "xmain", false},
        GlobCase{"main", "", false}, GlobCase{"", "", true}, GlobCase{"", "main", false},
        // Stars.
        GlobCase{"*", "", true}, GlobCase{"*", "anything/at:all", true},
        GlobCase{"main-*", "main-2", true}, GlobCase{"main-*", "main-", true},
        GlobCase{"main-*", "main", false}, GlobCase{"*-child", "a-b-child", true},
        GlobCase{"a*b*c", "aXbYbZc", true}, GlobCase{"a*b*c", "aXbYbZ", false},
        GlobCase{"**", "x", true}, GlobCase{"*a", "bbbba", true}, GlobCase{"*a", "ab", false},
        // Question marks are one character, also one non-ASCII character.
        GlobCase{"m?in", "main", true}, GlobCase{"m?in", "min", false},
        GlobCase{"m?in", "maain", false}, GlobCase{"?", "\xC3\xA4", true},
        GlobCase{"??", "\xC3\xA4", false},
        // Classes, ranges, negation, literal bracket and dash.
        GlobCase{"w[0-9]", "w7", true}, GlobCase{"w[0-9]", "wa", false},
        GlobCase{"w[!0-9]", "wa", true}, GlobCase{"w[!0-9]", "w7", false},
        GlobCase{"w[^0-9]", "w7", false}, GlobCase{"[abc]x", "bx", true},
        GlobCase{"[abc]x", "dx", false}, GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false},
        GlobCase{"[a-]", "-", true}, GlobCase{"[-a]", "-", true}, GlobCase{"[*]", "*", true},
        GlobCase{"[*]", "x", false}, GlobCase{"[?]", "x", false},
        GlobCase{"[\xC3\xA4-\xC3\xB6]", "\xC3\xB6", true},
        GlobCase{"[\xC3\xA4-\xC3\xB6]", "o", false}));

TEST(LabelPattern, RejectsMalformedPatternsAndTheyMatchNothing) {
    for (const char* malformed : {"[", "main[", "[abc", "[]", "[!]", "[z-a]"}) {
        EXPECT_FALSE(LabelPattern::parse(malformed).has_value()) << malformed;
        EXPECT_FALSE(glob_matches(malformed, "main")) << malformed;
        EXPECT_FALSE(glob_matches(malformed, malformed)) << malformed;
    }
}

TEST(LabelPattern, LongStarRunsFinishQuickly) {
    // Backtracking over many stars must not explode on a near miss.
    std::string pattern;
    for (int i = 0; i < 30; ++i) {
        pattern += "*a";
    }
    pattern += "*b";
    const std::string label(2000, 'a');
    EXPECT_FALSE(glob_matches(pattern, label));
    EXPECT_TRUE(glob_matches(pattern, label + "b"));
}

}  // namespace
}  // namespace orm
