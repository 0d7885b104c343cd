// SPDX-License-Identifier: Apache-2.0
#pragma once
// RFC 3339 date-times ("2024-01-02T03:04:05.5+01:00"): strict reading and the canonical writing
// the update check answers with; and the looser ISO 8601 date-times notifications are scheduled
// with.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm {

// A calendar date and wall-clock time together with the UTC offset it was given in.
struct DateTime {
    int year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-60, 60 being a leap second
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;  // east of UTC; "-00:00" reads as 0

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Fractions longer than nanoseconds are cut to nanoseconds; everything else must be exact.
Result<DateTime> parse_rfc3339(std::string_view text);

// An ISO 8601 calendar date-time with a UTC offset, in extended ("2024-05-01T10:00:00+02:00")
// or basic ("20240501T100000+0200") form; minutes and seconds may be left out, the last time
// component may carry a fraction only when it is the seconds.
Result<DateTime> parse_iso8601_date_time(std::string_view text);

// YYYY-MM-DDTHH:MM:SS, a fraction only when non-zero (trailing zeros dropped), then "Z" for a
// zero offset or +HH:MM / -HH:MM. Fails for values RFC 3339 cannot express.
Result<std::string> format_rfc3339(const DateTime& value);

}  // namespace orm
