// SPDX-License-Identifier: Apache-2.0
#pragma once
// The options of one notification as a page gives them to `notify`, decoded completely even
// where this platform uses only the title, body, icon and sound: a value of the wrong type fails
// the call, whichever key it is under.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_decode.hpp"
#include "base/rfc3339.hpp"
#include "base/url/url.hpp"

namespace orm::notification {

// Raised for an "every" interval outside the known kinds; the placeholder is the text received.
inline constexpr std::string_view unknown_every_kind = "unknown every kind '{}'";

enum class ScheduleEvery { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleInterval {
    std::optional<std::uint8_t> year;
    std::optional<std::uint8_t> month;
    std::optional<std::uint8_t> day;
    std::optional<std::uint8_t> weekday;
    std::optional<std::uint8_t> hour;
    std::optional<std::uint8_t> minute;
    std::optional<std::uint8_t> second;

    static Result<ScheduleInterval> from_json(const json::Node& node);
};

// Exactly one of "at", "interval" or "every". Only checked: nothing is ever delayed or repeated.
struct Schedule {
    struct At {
        DateTime date;
        bool repeating = false;
        bool allow_while_idle = false;
    };
    struct Interval {
        ScheduleInterval interval;
        bool allow_while_idle = false;
    };
    struct Every {
        ScheduleEvery interval = ScheduleEvery::Day;
        std::uint8_t count = 0;
        bool allow_while_idle = false;
    };

    std::variant<At, Interval, Every> kind;

    static Result<Schedule> from_json(const json::Node& node);
};

struct Attachment {
    std::string id;
    Url url;

    static Result<Attachment> from_json(const json::Node& node);
};

struct NotificationData {
    std::int32_t id = 0;  // random when the page gives none
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<Schedule> schedule;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<Attachment> attachments;
    std::map<std::string, json::Value> extra;
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;

    static Result<NotificationData> from_json(const json::Node& node);
};

// Case-insensitive: "TwoWeeks" and "twoweeks" are the same kind.
Result<ScheduleEvery> parse_schedule_every(std::string_view text);

}  // namespace orm::notification

template <>
struct orm::json::Decoder<orm::notification::ScheduleEvery> {
    static Result<orm::notification::ScheduleEvery> decode(const Node& node);
};
