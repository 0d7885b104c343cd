// SPDX-License-Identifier: Apache-2.0
#include "features/notification/core/notification_data.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orm::notification {
namespace {

// Feeds JSON text through the notification decoder and compares the fields or the exact error
// message that comes out. decode_options parses the text, then decodes the document's root; a
// parse failure gets its own prefix, so a typing mistake in a test is not taken for a decoder
// error. The document is destroyed on return, so the decoded data must not depend on it. Schedule
// names and date-times also have tests that call their parsers directly, without JSON around them.
Result<NotificationData> decode_options(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc) return fail("test fixture is not JSON: " + doc.error());
    return json::decode<NotificationData>(doc->root());
}

TEST(NotificationData, DecodesEveryKeyOfTheTable) {
    // The text sets each optional key to a value that differs from its default, so a key that was
    // not read shows up below. The extra unknownKey must be skipped without an error.
    const auto d = decode_options(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2031-02-03T04:05:06.5+01:00", "repeating": true}},
        "largeBody": "LB", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "bell", "inboxLines": ["one", "two"], "icon": "dialog-information",
        "largeIcon": "L", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "https://example.com/a.png"}],
        "extra": {"k": [1, {"x": null}]}, "ongoing": true, "autoCancel": true, "silent": true,
        "unknownKey": {"is": "ignored"}})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->id, -7);
    EXPECT_EQ(d->channel_id, "c");
    EXPECT_EQ(d->title, "T");
    EXPECT_EQ(d->body, "B");
    ASSERT_TRUE(d->schedule);
    // get_if gives null when the schedule holds another form, hence the check before the pointer
    // is used.
    const auto* at = std::get_if<Schedule::At>(&d->schedule->kind);
    ASSERT_NE(at, nullptr);
    // The local time is kept as written, not moved to UTC: hour 4 stays 4, ".5" becomes
    // 500'000'000 nanoseconds and "+01:00" becomes an offset of 60 minutes.
    EXPECT_EQ(at->date, (DateTime{2031, 2, 3, 4, 5, 6, 500'000'000, 60}));
    EXPECT_TRUE(at->repeating);
    EXPECT_FALSE(at->allow_while_idle);
    EXPECT_EQ(d->large_body, "LB");
    EXPECT_EQ(d->summary, "S");
    EXPECT_EQ(d->action_type_id, "A");
    EXPECT_EQ(d->group, "G");
    EXPECT_TRUE(d->group_summary);
    EXPECT_EQ(d->sound, "bell");
    EXPECT_EQ(d->inbox_lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(d->icon, "dialog-information");
    EXPECT_EQ(d->large_icon, "L");
    EXPECT_EQ(d->icon_color, "#fff");
    ASSERT_EQ(d->attachments.size(), 1u);
    EXPECT_EQ(d->attachments[0].id, "a1");
    EXPECT_EQ(d->attachments[0].url.href(), "https://example.com/a.png");
    ASSERT_EQ(d->extra.size(), 1u);
    // Free-form data keeps its nesting, including the null inside the inner object; both sides are
    // compared as parsed values, so spacing plays no part.
    EXPECT_EQ(d->extra.at("k"), json::Value::parse(R"([1, {"x": null}])"));
    EXPECT_TRUE(d->ongoing);
    EXPECT_TRUE(d->auto_cancel);
    EXPECT_TRUE(d->silent);
}

TEST(NotificationData, AbsentAndNullKeysTakeTheirDefaults) {
    // The second text lists the keys for which null means absent. Flags, id and inboxLines are
    // left out because null is an error for them, as the rejection table shows.
    for (const char* text :
         {R"({})", R"({"channelId": null, "title": null, "body": null, "schedule": null,
                                       "largeBody": null, "summary": null, "actionTypeId": null,
                                       "group": null, "sound": null, "icon": null, "largeIcon": null,
                                       "iconColor": null})"}) {
        SCOPED_TRACE(text);
        const auto d = decode_options(text);
        ASSERT_TRUE(d) << d.error();
        // Each optional converts to true when it holds a value, even an empty string, so a single
        // key that was wrongly filled in fails the whole expression.
        EXPECT_FALSE(d->channel_id || d->title || d->body || d->schedule || d->large_body ||
                     d->summary || d->action_type_id || d->group || d->sound || d->icon ||
                     d->large_icon || d->icon_color);
        EXPECT_FALSE(d->group_summary || d->ongoing || d->auto_cancel || d->silent);
        EXPECT_TRUE(d->inbox_lines.empty());
        EXPECT_TRUE(d->attachments.empty());
        EXPECT_TRUE(d->extra.empty());
    }
}

TEST(NotificationData, AcceptsTheEdgesOfTheIdRange) {
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int: the
    // plain literal would have a wider type, the pairs would differ in type, and the list could
    // not be deduced.
    for (const auto& [text, id] :
         {std::pair{R"({"id": 2147483647})", 2147483647},
          std::pair{R"({"id": -2147483648})", -2147483647 - 1}, std::pair{R"({"id": 0})", 0}}) {
        const auto d = decode_options(text);
        ASSERT_TRUE(d) << d.error();
        EXPECT_EQ(d->id, id);
    }
}

TEST(NotificationData, DecodesTheThreeScheduleForms) {
    // The outer "interval" picks the form and the inner one holds its fields. Year 0 must count as
    // present, so presence cannot be judged by a non-zero value, while a null second counts as
    // absent. Weekday 255 passes because just the 8-bit range is checked, not the calendar.
    const auto interval = decode_options(
        R"({"schedule": {"interval": {"interval": {"year": 0, "weekday": 255, "second": null},
                                      "allowWhileIdle": true}}})");
    ASSERT_TRUE(interval) << interval.error();
    const auto* on = std::get_if<Schedule::Interval>(&interval->schedule->kind);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->interval.year, 0);
    EXPECT_EQ(on->interval.weekday, 255);
    EXPECT_FALSE(on->interval.month || on->interval.day || on->interval.hour ||
                 on->interval.minute || on->interval.second);
    EXPECT_TRUE(on->allow_while_idle);

    // The same key name has another meaning here: under "every", interval is the name of a unit
    // and count is a number.
    const auto every =
        decode_options(R"({"schedule": {"every": {"interval": "TwoWeeks", "count": 3}}})");
    ASSERT_TRUE(every) << every.error();
    const auto* repeat = std::get_if<Schedule::Every>(&every->schedule->kind);
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->interval, ScheduleEvery::TwoWeeks);
    EXPECT_EQ(repeat->count, 3);
    EXPECT_FALSE(repeat->allow_while_idle);
}

TEST(NotificationData, ReadsEveryKindInAnyLetterCase) {
    // Letter case is ignored, but the name must otherwise match in full.
    const std::pair<const char*, ScheduleEvery> cases[] = {
        {"year", ScheduleEvery::Year},         {"MONTH", ScheduleEvery::Month},
        {"TwoWeeks", ScheduleEvery::TwoWeeks}, {"tWOwEEKS", ScheduleEvery::TwoWeeks},
        {"Week", ScheduleEvery::Week},         {"dAy", ScheduleEvery::Day},
        {"HOUR", ScheduleEvery::Hour},         {"minute", ScheduleEvery::Minute},
        {"Second", ScheduleEvery::Second},
    };
    for (const auto& [text, kind] : cases) {
        const auto parsed = parse_schedule_every(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, kind) << text;
    }
    // Near misses are refused as well: "two weeks" has a space, "days" a plural ending and
    // "yearly" a suffix. The message quotes the input as it was given.
    for (const char* text : {"fortnight", "", "two weeks", "days", "yearly"}) {
        const auto parsed = parse_schedule_every(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), "unknown every kind '" + std::string(text) + "'");
    }
}

// The messages follow one pattern. A JSON value of the wrong kind is an "invalid type", such as 1
// for a boolean or 1.5 for an i32. A value of the right kind that does not fit is an "invalid
// value", such as 2147483648, one above the i32 maximum, or 256 and -1, just outside a u8.
TEST(NotificationData, RejectsWrongValuesWithTheDecoderMessage) {
    struct Case {
        const char* options;
        const char* error;
    };
    // A schedule must be a map with exactly one key, so both {} and a map with "at" and "every"
    // fail. The form names are case-sensitive, and "At" is unknown, unlike the names of the repeat
    // units. The bare string "at" is a known form without its contents, which gives a different
    // message from the unknown "daily". A repeated key is an error at the top level, in an
    // attachment and in a schedule, rather than the last one winning.
    const Case cases[] = {
        {R"("Hi")", R"(invalid type: string "Hi", expected struct NotificationData)"},
        {R"([])", "invalid type: sequence, expected struct NotificationData"},
        // Keys this platform does not use are still checked.
        {R"({"groupSummary": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"groupSummary": null})", "invalid type: null, expected a boolean"},
        {R"({"silent": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"id": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"id": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"id": 1.5})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"id": "1"})", R"(invalid type: string "1", expected i32)"},
        {R"({"id": null})", "invalid type: null, expected i32"},
        {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"title": "a", "title": "b"})", "duplicate field `title`"},
        {R"({"channelId": false})", "invalid type: boolean `false`, expected a string"},
        {R"({"inboxLines": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"inboxLines": null})", "invalid type: null, expected a sequence"},
        {R"({"extra": []})", "invalid type: sequence, expected a map"},
        {R"({"attachments": {}})", "invalid type: map, expected a sequence"},
        {R"({"attachments": ["a"]})", R"(invalid type: string "a", expected struct Attachment)"},
        {R"({"attachments": [{"id": "a"}]})", "missing field `url`"},
        {R"({"attachments": [{"url": "https://example.com/"}]})", "missing field `id`"},
        {R"({"attachments": [{"id": "a", "url": "a.png"}]})",
         R"(invalid value: string "a.png", expected relative URL without a base)"},
        {R"({"attachments": [{"id": "a", "id": "b", "url": "https://example.com/"}]})",
         "duplicate field `id`"},
        {R"({"schedule": 5})", "invalid type: integer `5`, expected string or map"},
        {R"({"schedule": "at"})", "invalid type: unit variant, expected struct variant"},
        {R"({"schedule": "daily"})",
         "unknown variant `daily`, expected one of `at`, `interval`, `every`"},
        {R"({"schedule": {}})", "invalid value: map, expected map with a single key"},
        {R"({"schedule": {"at": {"date": "2030-01-01T00:00:00Z"}, "every": {}}})",
         "invalid value: map, expected map with a single key"},
        {R"({"schedule": {"At": {"date": "2030-01-01T00:00:00Z"}}})",
         "unknown variant `At`, expected one of `at`, `interval`, `every`"},
        {R"({"schedule": {"at": {}}})", "missing field `date`"},
        {R"({"schedule": {"at": {"date": "2030-01-01T00:00:00Z", "date": "2030-01-01T00:00:00Z"}}})",
         "duplicate field `date`"},
        {R"({"schedule": {"at": {"date": "tomorrow"}}})",
         R"(invalid value: string "tomorrow", expected an ISO 8601 date-time with a UTC offset)"},
        {R"({"schedule": {"at": {"date": "2030-01-01T00:00:00"}}})",
         R"(invalid value: string "2030-01-01T00:00:00", expected an ISO 8601 date-time with a UTC offset)"},
        {R"({"schedule": {"at": {"date": 1700000000}}})",
         "invalid type: integer `1700000000`, expected an ISO 8601 date-time"},
        {R"({"schedule": {"at": {"date": "2030-01-01T00:00:00Z", "repeating": "no"}}})",
         R"(invalid type: string "no", expected a boolean)"},
        {R"({"schedule": {"interval": {}}})", "missing field `interval`"},
        {R"({"schedule": {"interval": {"interval": {"hour": 256}}}})",
         "invalid value: integer `256`, expected u8"},
        {R"({"schedule": {"interval": {"interval": {"minute": -1}}}})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"schedule": {"interval": {"interval": 5}}})",
         "invalid type: integer `5`, expected struct ScheduleInterval"},
        {R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})",
         "unknown every kind 'fortnight'"},
        {R"({"schedule": {"every": {"interval": 7, "count": 1}}})",
         "invalid type: integer `7`, expected a string"},
        {R"({"schedule": {"every": {"interval": "day"}}})", "missing field `count`"},
        {R"({"schedule": {"every": {"count": 1}}})", "missing field `interval`"},
        {R"({"schedule": {"every": {"interval": "day", "count": 256}}})",
         "invalid value: integer `256`, expected u8"},
        {R"({"schedule": {"every": {"interval": "day", "count": 1, "allowWhileIdle": null}}})",
         "invalid type: null, expected a boolean"},
    };
    // The whole message is compared, so a change of wording in the decoder has to be made in this
    // table too. The input is printed on failure because the rows have no names.
    for (const Case& c : cases) {
        const auto d = decode_options(c.options);
        ASSERT_FALSE(d) << c.options;
        EXPECT_EQ(d.error(), c.error) << c.options;
    }
}

TEST(Iso8601DateTime, ReadsExtendedAndBasicFormsWithAnOffset) {
    // The last two numbers are nanoseconds and the offset in minutes: ",5" gives 500'000'000, and
    // "-0130" gives -(60 + 30) = -90. Minutes and seconds may be left out and become 0, as in
    // "T10+01". Second 60 is accepted, which leaves room for a leap second.
    const std::pair<const char*, DateTime> valid[] = {
        {"2024-05-01T10:00:00+02:00", {2024, 5, 1, 10, 0, 0, 0, 120}},
        {"2024-05-01T10:00:00.123Z", {2024, 5, 1, 10, 0, 0, 123'000'000, 0}},
        {"2024-05-01t10:00:00,5z", {2024, 5, 1, 10, 0, 0, 500'000'000, 0}},
        {"2024-05-01T10:30-0130", {2024, 5, 1, 10, 30, 0, 0, -90}},
        {"2024-05-01T10+01", {2024, 5, 1, 10, 0, 0, 0, 60}},
        {"20240501T103015Z", {2024, 5, 1, 10, 30, 15, 0, 0}},
        {"20240501T1030+0200", {2024, 5, 1, 10, 30, 0, 0, 120}},
        {"2024-02-29T23:59:60Z", {2024, 2, 29, 23, 59, 60, 0, 0}},
    };
    for (const auto& [text, expected] : valid) {
        const auto parsed = parse_iso8601_date_time(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, expected) << text;
    }
    // The offset is required, and so is a real calendar day: 2023 has no 29 February. Date and
    // time must both use separators or both omit them, so "2024-05-01T100000Z" fails. A decimal
    // point needs digits after it, offset parts need two digits each, and even one trailing space
    // is refused.
    for (const char* text :
         {"2024-05-01", "2024-05-01T10:00:00", "2023-02-29T10:00Z", "2024-13-01T10:00Z",
          "2024-05-01T24:00Z", "2024-05-01T10:60Z", "2024-05-01T100000Z", "20240501T10:00:00Z",
          "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+2", "2024-05-01T10:00:00+02:0",
          "2024-05-01T10:00:00Z ", "24-05-01T10:00Z"}) {
        EXPECT_FALSE(parse_iso8601_date_time(text)) << text;
    }
}

}  // namespace
}  // namespace orm::notification
