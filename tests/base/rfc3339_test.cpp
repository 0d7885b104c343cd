// SPDX-License-Identifier: Apache-2.0
#include "base/rfc3339.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Checks parse_rfc3339() and format_rfc3339() as a pair: text is parsed into a DateTime and
// written back, and the result must be the one canonical spelling. Zeros at the end of a fraction
// go, a fraction of zero disappears, and a tenth digit is dropped. T and Z become upper case and a
// zero offset, even -00:00, becomes Z, while other offsets are kept and not converted to UTC. Both
// functions return a value or an error text, so success is tested before either is read.
TEST(Rfc3339, RewritesInCanonicalForm) {
    struct Case {
        const char* input;
        const char* written;
    };
    const Case cases[] = {
        {"2024-01-02T03:04:05.500+00:00", "2024-01-02T03:04:05.5Z"},
        {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
        {"2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05Z"},
        {"2024-01-02T03:04:05.123456789-05:30", "2024-01-02T03:04:05.123456789-05:30"},
        {"2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05.123456789Z"},
        {"1999-12-31T23:59:59.010+01:00", "1999-12-31T23:59:59.01+01:00"},
        {"2024-01-02t03:04:05z", "2024-01-02T03:04:05Z"},
        {"2024-01-02T03:04:05-00:00", "2024-01-02T03:04:05Z"},
        {"2024-02-29T00:00:00+23:59", "2024-02-29T00:00:00+23:59"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
        {"0000-01-01T00:00:00.000000001-23:59", "0000-01-01T00:00:00.000000001-23:59"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_rfc3339(c.input);
        ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
        const auto written = format_rfc3339(*parsed);
        ASSERT_TRUE(written) << c.input << ": " << written.error();
        EXPECT_EQ(*written, c.written) << c.input;
    }
}

TEST(Rfc3339, KeepsTheGivenOffsetAndFraction) {
    const auto parsed = parse_rfc3339("2024-05-06T07:08:09.25-01:30");
    ASSERT_TRUE(parsed);
    // The fraction .25 is stored as 250,000,000 nanoseconds and the offset -01:30 as -(60 + 30) =
    // -90 minutes. The hour stays 7 as written, not shifted to UTC.
    const DateTime expected{2024, 5, 6, 7, 8, 9, 250'000'000, -90};
    EXPECT_EQ(*parsed, expected);
}

TEST(Rfc3339, RejectsAnythingButAFullDateTimeWithOffset) {
    // Several entries sit just past an accepted edge: second 61 where 60 is allowed, and offset
    // +24:00 where +23:59 is. The last one has full-width digits, which are several bytes each in
    // UTF-8, so only ASCII digits may count.
    const char* rejected[] = {
        "",
        "2024-01-02",
        "2024-01-02T03:04:05",   // no offset
        "2024-01-02 03:04:05Z",  // space instead of T
        "2024-01-02T03:04Z",     // no seconds
        "2024-1-02T03:04:05Z",
        "24-01-02T03:04:05Z",
        "+2024-01-02T03:04:05Z",
        "2023-02-29T00:00:00Z",  // not a leap year
        "2024-04-31T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-01T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-02T24:00:00Z",
        "2024-01-02T03:60:00Z",
        "2024-01-02T03:04:61Z",
        "2024-01-02T03:04:05.Z",
        "2024-01-02T03:04:05,5Z",
        "2024-01-02T03:04:05+0100",
        "2024-01-02T03:04:05+01",
        "2024-01-02T03:04:05+24:00",
        "2024-01-02T03:04:05+01:60",
        "2024-01-02T03:04:05Z ",
        "2024-01-02T03:04:05ZZ",
        "２０２４-01-02T03:04:05Z",
    };
    for (const char* text : rejected) {
        const auto parsed = parse_rfc3339(text);
        EXPECT_FALSE(parsed) << "accepted: " << text;
        // The error is read only after a failed parse, and the non-fatal check above lets the loop
        // go on to the other texts.
        if (!parsed) {
            EXPECT_FALSE(parsed.error().empty());
        }
    }
    const auto month = parse_rfc3339("2024-13-01T00:00:00Z");
    ASSERT_FALSE(month);
    // The exact wording is fixed here, so a change to the message has to be made in both places.
    EXPECT_EQ(month.error(), "the month component is out of range");
}

TEST(Rfc3339, RefusesToWriteWhatItCannotExpress) {
    // A DateTime can be filled with values the parser never returns, so the writer has to check
    // for itself. Year 10000 needs five digits and -1 a sign, an offset of 24 * 60 = 1440 minutes
    // is one more than 23:59, and 1,000,000,000 nanoseconds is a full second that nine fraction
    // digits cannot hold.
    const DateTime cases[] = {
        {10000, 1, 1, 0, 0, 0, 0, 0},
        {-1, 1, 1, 0, 0, 0, 0, 0},
        {2024, 1, 1, 0, 0, 0, 0, 24 * 60},
        {2023, 2, 29, 0, 0, 0, 0, 0},
        {2024, 1, 1, 0, 0, 0, 1'000'000'000, 0},
    };
    for (const DateTime& d : cases) EXPECT_FALSE(format_rfc3339(d)) << d.year << "-" << d.month;
}

}  // namespace
}  // namespace orm
