// SPDX-License-Identifier: Apache-2.0
#include "features/notification/core/notification_data.hpp"

#include <array>
#include <utility>

#include "base/enum_names.hpp"
#include "base/random.hpp"

namespace orm::notification {
namespace {

// Decodes the JSON options of a notification into typed values, or into an error for a value that
// does not fit. NotificationData::from_json reads its keys one after another and leaves nested
// objects to Schedule::from_json and Attachment::from_json. A schedule is an object whose single
// key picks one of three variant decoders, and the unit inside "every" is looked up in this table
// by parse_schedule_every. The first failing step ends the decode, so the caller gets either a
// complete value or an error.
constexpr auto every_kinds = enum_names<ScheduleEvery>({
    {"year", ScheduleEvery::Year},
    {"month", ScheduleEvery::Month},
    {"twoweeks", ScheduleEvery::TwoWeeks},
    {"week", ScheduleEvery::Week},
    {"day", ScheduleEvery::Day},
    {"hour", ScheduleEvery::Hour},
    {"minute", ScheduleEvery::Minute},
    {"second", ScheduleEvery::Second},
});

// Must stay in step with the branches in Schedule::from_json: a name added only here would still
// be refused as an unknown variant when used as an object key.
constexpr std::array<std::string_view, 3> schedule_kinds{"at", "interval", "every"};

Result<DateTime> decode_date_time(const json::Node& node) {
    const json::Value& value = node.value();
    if (!value.is_string()) return fail(json::invalid_type(value, "an ISO 8601 date-time"));
    auto parsed = parse_iso8601_date_time(value.get_ref<const std::string&>());
    if (!parsed) return fail(json::invalid_value(value, "an ISO 8601 date-time with a UTC offset"));
    return *parsed;
}

Result<Schedule::At> decode_at(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "struct variant Schedule::At"));
    Schedule::At at;
    // Looked up with find because the text has to pass through decode_date_time, so a missing date
    // is reported by hand here.
    ORM_TRY(auto date, fields.find("date"));
    if (!date) return fail(json::missing_field("date"));
    ORM_TRY(at.date, decode_date_time(*date));
    ORM_TRY(at.repeating, fields.or_default("repeating", false));
    ORM_TRY(at.allow_while_idle, fields.or_default("allowWhileIdle", false));
    return at;
}

// The key occurs at two levels: {"interval": {"interval": {"hour": 9}}} gives hour 9, the other
// units unset and the flag false.
Result<Schedule::Interval> decode_interval(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "struct variant Schedule::Interval"));
    Schedule::Interval interval;
    ORM_TRY(interval.interval, fields.required<ScheduleInterval>("interval"));
    ORM_TRY(interval.allow_while_idle, fields.or_default("allowWhileIdle", false));
    return interval;
}

// {"every": {"interval": "week", "count": 2}} gives Week, 2 and false; the unit and the count have
// no default.
Result<Schedule::Every> decode_every(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "struct variant Schedule::Every"));
    Schedule::Every every;
    ORM_TRY(every.interval, fields.required<ScheduleEvery>("interval"));
    ORM_TRY(every.count, fields.required<std::uint8_t>("count"));
    ORM_TRY(every.allow_while_idle, fields.or_default("allowWhileIdle", false));
    return every;
}

// The id is not used on this platform, so a failing random source leaves it at 0.
std::int32_t random_id() {
    auto word = random::next_u32();
    // The cast keeps all 32 bits, so the upper half of the range turns negative: 0xFFFFFFFF
    // becomes -1.
    return word ? static_cast<std::int32_t>(*word) : 0;
}

}  // namespace

Result<ScheduleEvery> parse_schedule_every(std::string_view text) {
    if (const auto kind = every_kinds.value_of_ignoring_case(text)) return *kind;
    std::string message(unknown_every_kind);
    // Relies on the template containing "{}": without it find returns npos and replace throws. The
    // text "fortnight" gives "unknown every kind 'fortnight'".
    message.replace(message.find("{}"), 2, text);
    return fail(std::move(message));
}

// An absent unit stays unset, which differs from 0: {"minute": 0} sets the minute and leaves the
// second empty.
Result<ScheduleInterval> ScheduleInterval::from_json(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "struct ScheduleInterval"));
    ScheduleInterval interval;
    ORM_TRY(interval.year, fields.optional<std::uint8_t>("year"));
    ORM_TRY(interval.month, fields.optional<std::uint8_t>("month"));
    ORM_TRY(interval.day, fields.optional<std::uint8_t>("day"));
    ORM_TRY(interval.weekday, fields.optional<std::uint8_t>("weekday"));
    ORM_TRY(interval.hour, fields.optional<std::uint8_t>("hour"));
    ORM_TRY(interval.minute, fields.optional<std::uint8_t>("minute"));
    ORM_TRY(interval.second, fields.optional<std::uint8_t>("second"));
    return interval;
}

Result<Schedule> Schedule::from_json(const json::Node& node) {
    const json::Value& value = node.value();
    if (value.is_string()) {
        // A bare name would be a variant without fields, and every kind here has fields.
        const auto& name = value.get_ref<const std::string&>();
        // A known name such as "at" is told that its form is wrong, while "daily" falls through to
        // the unknown-variant error listing the three kinds.
        for (const std::string_view kind : schedule_kinds) {
            if (name == kind) return fail("invalid type: unit variant, expected struct variant");
        }
        return fail(json::unknown_variant(name, schedule_kinds));
    }
    if (!value.is_object()) return fail(json::invalid_type(value, "string or map"));
    // The size test must come first, as begin() of an empty object has no key to read. The repeat
    // test catches a key written twice, which the size cannot show because an object value holds
    // each key once.
    if (value.size() != 1 || node.repeats(value.begin().key())) {
        return fail(json::invalid_value(value, "map with a single key"));
    }
    const std::string& key = value.begin().key();
    const json::Node inner = node.inner(value.begin().value());
    if (key == "at") {
        ORM_TRY(auto at, decode_at(inner));
        return Schedule{std::move(at)};
    }
    if (key == "interval") {
        ORM_TRY(auto interval, decode_interval(inner));
        return Schedule{std::move(interval)};
    }
    if (key == "every") {
        ORM_TRY(auto every, decode_every(inner));
        return Schedule{std::move(every)};
    }
    // Keys are compared exactly, unlike the units of "every", so "At" ends here too.
    return fail(json::unknown_variant(key, schedule_kinds));
}

Result<Attachment> Attachment::from_json(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "struct Attachment"));
    ORM_TRY(auto id, fields.required<std::string>("id"));
    ORM_TRY(auto url_text, fields.required<std::string>("url"));
    auto url = Url::parse(url_text);
    // The field was already decoded to a plain string, so it is wrapped in a JSON value again for
    // the error.
    if (!url) return fail(json::invalid_value(json::Value(url_text), url.error()));
    return Attachment{std::move(id), std::move(*url)};
}

Result<NotificationData> NotificationData::from_json(const json::Node& node) {
    ORM_TRY(auto fields, json::Fields::of(node, "struct NotificationData"));
    NotificationData d;
    // Presence is tested apart from decoding, so an id that is given but does not decode fails the
    // call instead of being replaced by a random one.
    ORM_TRY(auto id, fields.find("id"));
    if (id) {
        ORM_TRY(d.id, json::decode<std::int32_t>(*id));
    } else {
        d.id = random_id();
    }
    ORM_TRY(d.channel_id, fields.optional<std::string>("channelId"));
    ORM_TRY(d.title, fields.optional<std::string>("title"));
    ORM_TRY(d.body, fields.optional<std::string>("body"));
    ORM_TRY(d.schedule, fields.optional<Schedule>("schedule"));
    ORM_TRY(d.large_body, fields.optional<std::string>("largeBody"));
    ORM_TRY(d.summary, fields.optional<std::string>("summary"));
    ORM_TRY(d.action_type_id, fields.optional<std::string>("actionTypeId"));
    ORM_TRY(d.group, fields.optional<std::string>("group"));
    ORM_TRY(d.group_summary, fields.or_default("groupSummary", false));
    ORM_TRY(d.sound, fields.optional<std::string>("sound"));
    ORM_TRY(d.inbox_lines, fields.or_default<std::vector<std::string>>("inboxLines", {}));
    ORM_TRY(d.icon, fields.optional<std::string>("icon"));
    ORM_TRY(d.large_icon, fields.optional<std::string>("largeIcon"));
    ORM_TRY(d.icon_color, fields.optional<std::string>("iconColor"));
    ORM_TRY(d.attachments, fields.or_default<std::vector<Attachment>>("attachments", {}));
    // The extra parentheses keep the comma in the map's template arguments from splitting the
    // macro's arguments.
    ORM_TRY(d.extra, (fields.or_default<std::map<std::string, json::Value>>("extra", {})));
    ORM_TRY(d.ongoing, fields.or_default("ongoing", false));
    ORM_TRY(d.auto_cancel, fields.or_default("autoCancel", false));
    ORM_TRY(d.silent, fields.or_default("silent", false));
    return d;
}

}  // namespace orm::notification

orm::Result<orm::notification::ScheduleEvery>
orm::json::Decoder<orm::notification::ScheduleEvery>::decode(const Node& node) {
    // Checked first because get_ref on a value of another type would throw instead of returning an
    // error.
    if (!node.value().is_string()) return fail(invalid_type(node.value(), "a string"));
    return notification::parse_schedule_every(node.value().get_ref<const std::string&>());
}
