// SPDX-License-Identifier: Apache-2.0
#include "base/semver.hpp"

#include <limits>
#include <vector>

namespace orm {
namespace {

// Parses version text, writes it back out and orders two versions. Parser walks the text once from
// left to right; its steps share the cursor pos_, so run must call them in the order of the
// grammar. The pre-release and build strings are checked but kept whole, and comparison splits
// them at the dots again. Ordering takes the numbers first, then the pre-release, then the build,
// and stops at the first difference.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return !s.empty();
}

// Printable ASCII is shown in quotes and anything else in hex, so a newline appears in an error
// message as "byte 0x0A".
std::string quote_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    static constexpr char hex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

// Empty parts are kept: "a..b" gives "a", "", "b", and an empty string gives one empty part.
// Parser::identifiers relies on this to reject them. The parts are views into s and must not
// outlive its text.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Version> run() {
        Version v;
        ORM_TRY(auto major, number("major"));
        v.major = major;
        ORM_TRY_STATUS(expect_dot("major"));
        ORM_TRY(auto minor, number("minor"));
        v.minor = minor;
        ORM_TRY_STATUS(expect_dot("minor"));
        ORM_TRY(auto patch, number("patch"));
        v.patch = patch;

        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
            ORM_TRY(auto pre, identifiers("pre-release", true));
            v.pre = std::move(pre);
        }
        if (pos_ < text_.size() && text_[pos_] == '+') {
            ++pos_;
            ORM_TRY(auto build, identifiers("build metadata", false));
            v.build = std::move(build);
        }
        if (pos_ < text_.size()) {
            return fail("unexpected character " + quote_char(text_[pos_]) +
                        " after patch version number");
        }
        return v;
    }

  private:
    Result<std::uint64_t> number(const char* part) {
        const std::string what = std::string(part) + " version number";
        // The cursor is 0 only while the major number is read, so empty text gets its own message,
        // while "1." reports an unexpected end.
        if (pos_ >= text_.size()) {
            return fail(pos_ == 0 ? std::string("empty string, expected a semver version")
                                  : "unexpected end of input while parsing " + what);
        }
        if (!is_digit(text_[pos_])) {
            return fail("unexpected character " + quote_char(text_[pos_]) + " while parsing " +
                        what);
        }
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tested before multiplying, because unsigned arithmetic would wrap silently. For a
            // last digit of 5 the bound is 1844674407370955161, which just admits
            // 18446744073709551615; for a 6 the bound is one lower and the same prefix is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return fail("value of " + what + " exceeds the largest 64-bit number");
            }
            value = value * 10 + digit;
            ++pos_;
        }
        // A lone "0" passes, while "00" and "01" fail.
        if (text_[start] == '0' && pos_ - start > 1) return fail("invalid leading zero in " + what);
        return value;
    }

    Status expect_dot(const char* part) {
        if (pos_ >= text_.size()) {
            return fail(std::string("unexpected end of input after ") + part + " version number");
        }
        if (text_[pos_] != '.') {
            return fail("unexpected character " + quote_char(text_[pos_]) + " after " + part +
                        " version number");
        }
        ++pos_;
        return {};
    }

    // Reads dot-separated identifiers up to the next '+' (pre-release) or the end build.
    Result<std::string> identifiers(const char* part, bool is_pre) {
        const std::size_t start = pos_;
        // A pre-release ends at the first '+', so "rc.1+5" yields "rc.1" and leaves the cursor on
        // the '+' for run. Build metadata takes the whole rest, which makes a second '+' an
        // unexpected character.
        std::size_t stop = is_pre ? text_.find('+', pos_) : std::string_view::npos;
        if (stop == std::string_view::npos) stop = text_.size();
        const std::string_view all = text_.substr(start, stop - start);
        for (const char c : all) {
            if (c != '.' && !is_identifier_char(c)) {
                return fail("unexpected character " + quote_char(c) + " in " + part +
                            " identifier");
            }
        }
        for (const std::string_view id : split_dots(all)) {
            if (id.empty()) return fail(std::string("empty identifier segment in ") + part);
            // "01" fails as a pre-release identifier, while "0", "0a" and the build identifier
            // "01" pass.
            if (is_pre && id.size() > 1 && id[0] == '0' && all_digits(id)) {
                return fail(std::string("invalid leading zero in ") + part + " identifier");
            }
        }
        pos_ = stop;
        return std::string(all);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Digit strings of any length compare by value; equal values with more leading zeros sort later
// so that the order never calls two different texts equal.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view s) {
        const std::size_t nz = s.find_first_not_of('0');
        return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
    };
    const std::string_view sa = strip(a);
    const std::string_view sb = strip(b);
    // Without leading zeros the longer string is the larger number, and equal lengths compare as
    // text, so "10" sorts after "9" with no conversion that could overflow.
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (const int c = sa.compare(sb); c != 0) return c <=> 0;
    return a.size() <=> b.size();
}

// The first differing pair decides. If one list runs out before that, it is the lower one: "alpha"
// < "alpha.1".
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> xs = split_dots(a);
    const std::vector<std::string_view> ys = split_dots(b);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const bool xn = all_digits(xs[i]);
        const bool yn = all_digits(ys[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (xn && yn) {
            c = compare_numeric(xs[i], ys[i]);
        } else if (xn != yn) {
            // A numeric identifier sorts below one with letters or hyphens, so 1.0.0-1 <
            // 1.0.0-alpha.
            c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = xs[i].compare(ys[i]) <=> 0;
        }
        if (c != 0) return c;
    }
    return xs.size() <=> ys.size();
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
    return Parser(text).run();
}

std::string Version::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without a pre-release ranks above the same numbers with one: 1.0.0-rc.1 < 1.0.0.
    // The build check further down goes the other way.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre.empty()) {
        if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    }
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (!a.build.empty()) return compare_identifiers(a.build, b.build);
    return std::strong_ordering::equal;
}

}  // namespace orm
