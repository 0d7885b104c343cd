// SPDX-License-Identifier: Apache-2.0
#include "base/rfc3339.hpp"

#include <cstdio>

namespace orm {
namespace {

// Converts date-time text to a DateTime and back, refusing components out of range instead of
// carrying them over. parse_rfc3339 runs the strict Reader, whose parsing errors name a position;
// parse_iso8601_date_time runs Iso8601Reader, which also takes the form without separators,
// missing minutes or seconds and shorter offsets. Both move a cursor from left to right, so the
// order of calls in run is the grammar, and an object serves for one run. The local time and its
// offset are kept as written, with no conversion to UTC. format_rfc3339 checks the ranges again
// before printing.
bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to lie in 1 to 12, because it indexes the table. February has 28
// days in 1900, which 100 divides but 400 does not, and 29 in 2000.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Stops at the first error. It holds only a view, so the text must outlive the run.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    Result<DateTime> run() {
        DateTime v;
        ORM_TRY_STATUS(digits(4, "year", v.year));
        ORM_TRY_STATUS(literal('-', "year"));
        ORM_TRY_STATUS(digits(2, "month", v.month));
        if (v.month < 1 || v.month > 12) return out_of_range("month");
        ORM_TRY_STATUS(literal('-', "month"));
        ORM_TRY_STATUS(digits(2, "day", v.day));
        if (v.day < 1 || v.day > days_in_month(v.year, v.month)) return out_of_range("day");
        // Either case of the letter is accepted, but not a space.
        if (pos_ >= text_.size() || (text_[pos_] != 'T' && text_[pos_] != 't')) {
            return unexpected("`T` after the date");
        }
        ++pos_;
        ORM_TRY_STATUS(digits(2, "hour", v.hour));
        if (v.hour > 23) return out_of_range("hour");
        ORM_TRY_STATUS(literal(':', "hour"));
        ORM_TRY_STATUS(digits(2, "minute", v.minute));
        if (v.minute > 59) return out_of_range("minute");
        ORM_TRY_STATUS(literal(':', "minute"));
        ORM_TRY_STATUS(digits(2, "second", v.second));
        // 60 is let through for leap seconds, at any minute and on any date.
        if (v.second > 60) return out_of_range("second");

        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            const std::size_t start = pos_;
            std::uint32_t nanos = 0;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                // Only the first nine digits count, which keeps nanos within 999,999,999. Further
                // digits are consumed but dropped, so the fraction is cut, not rounded.
                if (pos_ - start < 9)
                    nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
                ++pos_;
            }
            if (pos_ == start) return unexpected("a digit of the fraction of a second");
            // Scales a short fraction to nanoseconds: ".25" is read as 25 from two digits, and
            // seven multiplications by ten make it 250,000,000.
            for (std::size_t n = pos_ - start; n < 9; ++n) nanos *= 10;
            v.nanosecond = nanos;
        }

        if (pos_ >= text_.size()) return unexpected("a UTC offset (`Z` or +HH:MM)");
        const char sign = text_[pos_];
        if (sign == 'Z' || sign == 'z') {
            ++pos_;
        } else if (sign == '+' || sign == '-') {
            ++pos_;
            int hours = 0;
            int minutes = 0;
            ORM_TRY_STATUS(digits(2, "offset hour", hours));
            if (hours > 23) return out_of_range("offset hour");
            ORM_TRY_STATUS(literal(':', "offset hour"));
            ORM_TRY_STATUS(digits(2, "offset minute", minutes));
            if (minutes > 59) return out_of_range("offset minute");
            // The sign covers hours and minutes together: -05:30 gives -(5 * 60 + 30) = -330. An
            // offset of -00:00 becomes a plain 0.
            v.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return unexpected("a UTC offset (`Z` or +HH:MM)");
        }
        if (pos_ < text_.size()) return unexpected("the end of the date-time");
        return v;
    }

  private:
    // Reads exactly `count` digits. On failure `out` holds a partial number and pos_ stays at the
    // offending character, so the caller has to give up.
    Status digits(std::size_t count, const char* component, int& out) {
        out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') {
                // pos_ - i is where the component begins, not where it broke: for "20x4" the loop
                // stops at i = 2 and pos_ = 2, and the message says position 0.
                return fail(std::string("the ") + component +
                            " component could not be parsed: expected " + std::to_string(count) +
                            " digits at position " + std::to_string(pos_ - i));
            }
            out = out * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        return {};
    }

    // `after` names the component just read and serves only the message.
    Status literal(char c, const char* after) {
        if (pos_ >= text_.size() || text_[pos_] != c) {
            return fail(std::string("expected `") + c + "` after the " + after + " at position " +
                        std::to_string(pos_));
        }
        ++pos_;
        return {};
    }

    Unexpected<std::string> unexpected(const char* what) const {
        if (pos_ >= text_.size())
            return fail(std::string("unexpected end of input, expected ") + what);
        // Positions count bytes from 0.
        return fail(std::string("expected ") + what + " at position " + std::to_string(pos_));
    }

    static Unexpected<std::string> out_of_range(const char* component) {
        return fail(std::string("the ") + component + " component is out of range");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The lenient counterpart of Reader. Its helpers return bool, and run chooses the message, which
// carries no position.
class Iso8601Reader {
  public:
    explicit Iso8601Reader(std::string_view text) : text_(text) {}

    Result<DateTime> run() {
        DateTime v;
        // The fifth character settles the form: "2024-01-31" is extended, "20240131" is basic.
        // Date and time must then keep to that form, while the offset may be written either way.
        const bool extended = text_.size() > 4 && text_[4] == '-';
        if (!digits(4, v.year)) return fail("expected a four-digit year");
        if (extended && !literal('-')) return fail("expected `-` after the year");
        if (!digits(2, v.month) || v.month < 1 || v.month > 12) return fail("invalid month");
        if (extended && !literal('-')) return fail("expected `-` after the month");
        if (!digits(2, v.day) || v.day < 1 || v.day > days_in_month(v.year, v.month)) {
            return fail("invalid day");
        }
        if (!literal('T') && !literal('t')) return fail("expected `T` after the date");

        if (!digits(2, v.hour) || v.hour > 23) return fail("invalid hour");
        // The tests are nested, so seconds need minutes and a fraction needs seconds: "T10Z" and
        // "T10:20Z" pass, "T10.5Z" does not.
        if (more_time(extended)) {
            if (!digits(2, v.minute) || v.minute > 59) return fail("invalid minute");
            if (more_time(extended)) {
                if (!digits(2, v.second) || v.second > 60) return fail("invalid second");
                if (literal('.') || literal(',')) {
                    if (!fraction(v.nanosecond)) return fail("expected a digit of the fraction");
                }
            }
        }

        if (literal('Z') || literal('z')) {
            v.offset_minutes = 0;
        } else if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            const int sign = text_[pos_] == '-' ? -1 : 1;
            ++pos_;
            int hours = 0;
            int minutes = 0;
            if (!digits(2, hours) || hours > 23) return fail("invalid offset hour");
            const bool colon = literal(':');
            // A colon or any remaining text calls for minutes, so "+05" gives 300, "+0530" and
            // "+05:30" give 330, and "+05:" fails.
            if (colon || pos_ < text_.size()) {
                if (!digits(2, minutes) || minutes > 59) return fail("invalid offset minute");
            }
            v.offset_minutes = sign * (hours * 60 + minutes);
        } else {
            return fail("expected a UTC offset (`Z`, +HH, +HH:MM or +HHMM)");
        }
        // Catches leftovers, such as text after the `Z`.
        if (pos_ != text_.size()) return fail("unexpected text after the date-time");
        return v;
    }

  private:
    // True when another time component follows (":" in the extended form, a digit in the basic).
    bool more_time(bool extended) {
        // In the extended form the colon is consumed here, so a true result must be followed by
        // reading the digits; in the basic form nothing is consumed.
        if (extended) return literal(':');
        return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9';
    }

    // Like its namesake in Reader, it does not step back on failure: the digits already read stay
    // consumed.
    bool digits(std::size_t count, int& out) {
        out = 0;
        for (std::size_t i = 0; i < count; ++i, ++pos_) {
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
            out = out * 10 + (text_[pos_] - '0');
        }
        return true;
    }

    // The same scaling as in Reader: ".5" is read as 5 and multiplied by ten eight times, giving
    // 500,000,000. Digits after the ninth are skipped.
    bool fraction(std::uint32_t& nanos) {
        const std::size_t start = pos_;
        nanos = 0;
        for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_) {
            if (pos_ - start < 9)
                nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
        }
        for (std::size_t n = pos_ - start; n < 9; ++n) nanos *= 10;
        // False when there was no digit at all, as in "10:20:30.Z".
        return pos_ > start;
    }

    // Leaves the cursor alone on a mismatch, which lets run try one character after another with
    // ||.
    bool literal(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    return Reader(text).run();
}

Result<DateTime> parse_iso8601_date_time(std::string_view text) {
    return Iso8601Reader(text).run();
}

Result<std::string> format_rfc3339(const DateTime& v) {
    // The form has exactly four digits for the year and no sign.
    if (v.year < 0 || v.year > 9999)
        return fail("the year " + std::to_string(v.year) + " has no RFC 3339 form");
    // The order matters: || stops at a bad month before days_in_month can use it as an index.
    if (v.month < 1 || v.month > 12 || v.day < 1 || v.day > days_in_month(v.year, v.month) ||
        v.hour < 0 || v.hour > 23 || v.minute < 0 || v.minute > 59 || v.second < 0 ||
        v.second > 60 || v.nanosecond > 999'999'999) {
        return fail("the date-time has a component out of range");
    }
    // The limits themselves are excluded, so the widest offsets are -23:59 and +23:59, or 1439
    // minutes either way.
    if (v.offset_minutes <= -24 * 60 || v.offset_minutes >= 24 * 60) {
        return fail("the UTC offset has no RFC 3339 form");
    }
    char buf[64];
    // The checks above fix the length at 19 characters, so the text fits and n is its true length.
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day,
                          v.hour, v.minute, v.second);
    std::string out(buf, static_cast<std::size_t>(n));
    if (v.nanosecond != 0) {
        // The padding keeps leading zeros: 50,000,000 ns prints as ".050000000" and is trimmed to
        // ".05". Since the value is not 0, the trimming stops at a digit before it reaches the
        // point.
        n = std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(v.nanosecond));
        std::string fraction(buf, static_cast<std::size_t>(n));
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    // A text that was parsed with +00:00 is therefore written back with `Z`.
    if (v.offset_minutes == 0) {
        out += 'Z';
    } else {
        // Splitting the absolute value keeps the sign out of both parts: -330 gives 5 and 30,
        // printed as "-05:30", whereas -330 / 60 and -330 % 60 would both be negative.
        const int abs = v.offset_minutes < 0 ? -v.offset_minutes : v.offset_minutes;
        n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", v.offset_minutes < 0 ? '-' : '+',
                          abs / 60, abs % 60);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace orm
