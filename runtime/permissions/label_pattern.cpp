// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/label_pattern.hpp"

#include <cstddef>

#include "base/utf8.hpp"

namespace orm {
namespace {

// Invalid UTF-8 bytes decode to values above the code-point range so they still compare
// equal to themselves but never fall inside a class range.
constexpr char32_t invalid_byte_base = 0x110000;

// Turns the text into one value per character, so that "?" and classes count characters, not
// bytes. Patterns and labels both pass through here, which keeps their values comparable.
std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    while (!text.empty()) {
        const utf8::Character c = utf8::decode_first(text);
        if (c.length != 0) {
            out.push_back(c.code);
            text.remove_prefix(c.length);
        } else {
            // A zero length means no valid character starts here. One byte is taken, so the loop
            // still moves on; byte 0xFF, for example, becomes 0x1100FF.
            out.push_back(invalid_byte_base + static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace

bool LabelPattern::Token::matches(char32_t c) const {
    switch (kind) {
        case Kind::Literal:
            return c == literal;
        case Kind::AnyOne:
            return true;
        case Kind::AnyRun:
            // matches() handles runs itself by moving its position, so a run never consumes a
            // character here.
            return false;
        case Kind::Class: {
            bool inside = false;
            for (const auto& [low, high] : ranges) {
                if (c >= low && c <= high) {
                    inside = true;
                    break;
                }
            }
            // Differs from inside only when negated, so "[!a-c]" accepts "d" and rejects "b".
            return inside != negated;
        }
    }
    return false;
}

Result<LabelPattern> LabelPattern::parse(std::string_view pattern) {
    LabelPattern result;
    result.text_ = std::string(pattern);
    const std::vector<char32_t> chars = decode_utf8(pattern);
    std::size_t i = 0;
    while (i < chars.size()) {
        Token token;
        const char32_t c = chars[i];
        if (c == U'*') {
            token.kind = Token::Kind::AnyRun;
            ++i;
            // Consecutive stars mean the same as one.
            if (!result.tokens_.empty() && result.tokens_.back().kind == Token::Kind::AnyRun) {
                continue;
            }
        } else if (c == U'?') {
            token.kind = Token::Kind::AnyOne;
            ++i;
        } else if (c == U'[') {
            token.kind = Token::Kind::Class;
            std::size_t j = i + 1;
            if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
                token.negated = true;
                ++j;
            }
            // A "]" directly after the opening or the negation sign is a member, so "[]a]" accepts
            // "]" or "a", while "[]" is never closed and fails.
            bool first = true;
            bool closed = false;
            while (j < chars.size()) {
                if (chars[j] == U']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                char32_t low = chars[j];
                char32_t high = low;
                // A "-" makes a range only with a character other than "]" after it. "[a-z]" gives
                // one range, while "[a-]" gives "a" and "-" as two single members, each stored
                // with low equal to high.
                if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
                    high = chars[j + 2];
                    j += 3;
                } else {
                    j += 1;
                }
                // A reversed range such as "[z-a]" could match nothing, so it is refused instead
                // of being kept silently.
                if (low > high) {
                    return fail("invalid range in label pattern " + result.text_);
                }
                token.ranges.emplace_back(low, high);
            }
            if (!closed) {
                return fail("unclosed character class in label pattern " + result.text_);
            }
            // j stands on the closing "]", so parsing goes on after it.
            i = j + 1;
        } else {
            token.literal = c;
            ++i;
        }
        result.tokens_.push_back(std::move(token));
    }
    return result;
}

bool LabelPattern::matches(std::string_view label) const {
    const std::vector<char32_t> text = decode_utf8(label);
    const std::size_t count = tokens_.size();
    std::size_t p = 0;
    std::size_t t = 0;
    // count is no valid token index, so it can stand for "none".
    std::size_t star = count;  // no star seen yet
    std::size_t resume = 0;
    // A glob has one kind of repetition, so retrying from the last star is enough.
    while (t < text.size()) {
        if (p < count && tokens_[p].kind == Token::Kind::AnyRun) {
            // The star first takes nothing; resume remembers where its run ends in the label.
            star = p++;
            resume = t;
        } else if (p < count && tokens_[p].matches(text[t])) {
            ++p;
            ++t;
        } else if (star != count) {
            // Lets the last star take one more character and tries the rest again. With "*ab" and
            // "aab", "b" fails against the second "a", so resume goes from 0 to 1 and "ab" then
            // matches to the end.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over may match nothing, which is how "*" accepts an empty label. Any other token
    // left means the label was too short.
    while (p < count && tokens_[p].kind == Token::Kind::AnyRun) {
        ++p;
    }
    return p == count;
}

bool glob_matches(std::string_view pattern, std::string_view label) {
    auto parsed = LabelPattern::parse(pattern);
    return parsed.has_value() && parsed->matches(label);
}

}  // namespace orm
