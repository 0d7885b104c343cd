// SPDX-License-Identifier: Apache-2.0
#include "base/semver.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Checks how versions are parsed, ordered and written back. Tests that need a valid version go
// through v(), which records a failed parse with the parser's message and returns a default
// Version, so the calling test goes on and may report a second failure. Texts meant to be rejected
// are given to Version::parse directly. Unlike the precedence rules of Semantic Versioning, the
// order here also counts build metadata, and so does equality.
Version v(const char* text) {
    auto parsed = Version::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? *parsed : Version{};
}

TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
    // Each version ranks strictly below the next one.
    const char* ascending[] = {
        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0-rc.1+zzz",   "1.0.0",      "2.0.0",
        "2.1.0",         "2.1.1",
    };
    // Only neighbours are compared, in both directions, so a tie fails as well as a wrong order.
    // That 1.0.0-rc.1+zzz stays below 1.0.0 shows that build metadata cannot lift a pre-release
    // above its release.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]))
            << ascending[i + 1] << " > " << ascending[i];
    }

    struct Pair {
        const char* lower;
        const char* higher;
    };
    // The 20-digit number is larger than 64 bits can hold, so such identifiers cannot be compared
    // by converting them to an integer. For a.b and a-b, comparing whole texts would give the
    // reverse order, because "-" sorts before "."; by identifiers, "a" is a prefix of "a-b" and
    // ranks lower.
    const Pair pairs[] = {
        {"0.1.0", "0.1.0+1"},  // no build metadata ranks lowest
        {"0.1.0+1", "0.1.0+2"},
        {"0.1.0+2", "0.1.0+10"},   // numeric identifiers compare as numbers
        {"0.1.0+9", "0.1.0+a"},    // numeric below alphanumeric
        {"0.1.0+a", "0.1.0+a.1"},  // a shorter list below a longer one it starts
        {"0.1.0+2", "0.1.0+02"},   // same number, different text: never equal
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
        {"1.0.0-a.b", "1.0.0-a-b"},  // identifier by identifier, not the whole text
        {"1.0.0-Z", "1.0.0-a"},      // ASCII order
        {"9.9.9", "10.0.0"},
    };
    for (const Pair& p : pairs) {
        EXPECT_LT(v(p.lower), v(p.higher)) << p.lower << " < " << p.higher;
    }
}

TEST(Semver, EqualityCoversBuildMetadata) {
    EXPECT_EQ(v("0.1.0+build.1"), v("0.1.0+build.1"));
    // The ordering must report equal exactly where == does, or sorted containers and equality
    // checks would disagree.
    EXPECT_EQ(v("0.1.0+build.1") <=> v("0.1.0+build.1"), std::strong_ordering::equal);
    EXPECT_NE(v("0.1.0+build.1"), v("0.1.0+build.2"));
    // Having no build metadata differs from having "0".
    EXPECT_NE(v("0.1.0"), v("0.1.0+0"));
    EXPECT_NE(v("0.1.0-rc.1"), v("0.1.0"));
}

TEST(Semver, ParsesAndWritesCanonicalText) {
    // Each text must come back unchanged. "0a" may start with a zero because it is not purely
    // numeric, and "001" may because it is build metadata. The last major number is the largest
    // unsigned 64-bit value.
    const char* valid[] = {
        "0.0.0",
        "1.2.3",
        "1.2.3-0",
        "1.2.3-0a",
        "1.2.3-alpha-1.x.7",
        "1.2.3+001.build-2",
        "1.2.3-rc.1+exp.sha.5114f85",
        "18446744073709551615.0.0",
    };
    for (const char* text : valid) EXPECT_EQ(v(text).to_string(), text);

    const Version parsed = v("10.20.30-rc.1+b.2");
    EXPECT_EQ(parsed.major, 10u);
    EXPECT_EQ(parsed.minor, 20u);
    EXPECT_EQ(parsed.patch, 30u);
    // The "-" and "+" that introduce these parts are not stored, so to_string() has to add them
    // again.
    EXPECT_EQ(parsed.pre, "rc.1");
    EXPECT_EQ(parsed.build, "b.2");
}

TEST(Semver, RejectsMalformedVersionsWithClearMessages) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // Only a part of each message is compared, enough to show that it names the right component or
    // character. A byte outside ASCII is reported in hex, as 0xC3 is here, and the last major
    // number is one above the largest that fits.
    const Case cases[] = {
        {"", "empty"},
        {"1", "end of input"},
        {"1.2", "end of input"},
        {"1.2.3.4", "'.'"},
        {"v1.2.3", "'v'"},
        {" 1.2.3", "' '"},
        {"1.2.3 ", "' '"},
        {"01.2.3", "leading zero in major"},
        {"1.02.3", "leading zero in minor"},
        {"1.2.03", "leading zero in patch"},
        {"1.2.-3", "'-' while parsing patch"},
        {"1.2.3-", "empty identifier segment in pre-release"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"1.2.3-a..b", "empty identifier segment in pre-release"},
        {"1.2.3+a..b", "empty identifier segment in build metadata"},
        {"1.2.3-01", "leading zero in pre-release"},
        {"1.2.3-a_b", "'_' in pre-release"},
        {"1.2.3+a+b", "'+' in build metadata"},
        {"1.2.3-\xC3\xA9", "byte 0xC3"},
        {"18446744073709551616.0.0", "exceeds"},
    };
    for (const Case& c : cases) {
        const auto parsed = Version::parse(c.text);
        // This stops the test at the first accepted text, since the next check reads an error that
        // a successful parse does not have.
        ASSERT_FALSE(parsed) << "accepted: " << c.text;
        EXPECT_NE(parsed.error().find(c.message_part), std::string::npos)
            << c.text << " gave: " << parsed.error();
    }
}

}  // namespace
}  // namespace orm
