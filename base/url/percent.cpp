// SPDX-License-Identifier: Apache-2.0
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "base/url/url_internal.hpp"

namespace orm {
namespace {

// Percent-encodes and decodes text, and checks or repairs UTF-8. A table built at compile time
// holds one bit per encode set for each byte, so a membership test is a single lookup. Decoding
// works on bytes, and decode_utf8_lossy repairs the result afterwards, because escapes can spell
// invalid UTF-8. Validation and repair share scan_sequence and so agree on what is valid.
constexpr std::uint8_t bit(percent::EncodeSet set) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

// One bit per encode set for every byte; each set is built from the one it extends.
constexpr std::array<std::uint8_t, 256> make_set_table() {
    using percent::EncodeSet;
    std::array<std::uint8_t, 256> table{};
    auto add = [&table](std::string_view chars, std::uint8_t bits) {
        for (char ch : chars) {
            table[static_cast<unsigned char>(ch)] |= bits;
        }
    };
    const std::uint8_t all = 0xFF;
    // Control bytes, DEL and everything from 0x80 up are encoded in every set.
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte < 0x20 || byte > 0x7E) {
            table[byte] = all;
        }
    }
    const std::uint8_t from_query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                    bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                    bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    const std::uint8_t from_path = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                   bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    const std::uint8_t from_userinfo =
        bit(EncodeSet::Userinfo) | bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    const std::uint8_t from_component = bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    // The fragment set stands outside the chain of masks: it lacks '#', and it has the backtick,
    // which the other sets take on only from Path.
    add(" \"<>`", bit(EncodeSet::Fragment));
    add(" \"#<>", from_query);
    // The apostrophe separates SpecialQuery from Query. The larger sets do not inherit it, so
    // FormUrlencoded adds it again below.
    add("'", bit(EncodeSet::SpecialQuery));
    add("?^`{}", from_path);
    add("/:;=@[\\]^|", from_userinfo);
    add("$%&+,", from_component);
    add("!'()~", bit(EncodeSet::FormUrlencoded));
    return table;
}

constexpr auto set_table = make_set_table();

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The UTF-8 sequence starting at `i`: its length when it is valid, otherwise how many bytes the
// decoder consumes before emitting U+FFFD (the maximal invalid subpart).
struct Utf8Sequence {
    // Exactly one of the two lengths is non-zero, so a caller that steps by it always advances.
    std::size_t valid = 0;
    std::size_t invalid = 0;
};

Utf8Sequence scan_sequence(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {1, 0};
    std::size_t need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // The narrowed range holds for the second byte only. It bars overlong forms after E0 and
        // F0, surrogates after ED and values past U+10FFFF after F4.
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        return {0, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {0, k};
        const auto b = static_cast<unsigned char>(s[i + k]);
        // The bad byte is not counted, as it may start a valid character itself: E2 82 41 is
        // consumed as two broken bytes, and then 'A' is read normally.
        if (b < lower || b > upper) return {0, k};
        lower = 0x80;
        upper = 0xBF;
    }
    return {need + 1, 0};
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there are not one.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    return scan_sequence(s, i).valid;
}

}  // namespace

namespace percent {

bool in_set(unsigned char byte, EncodeSet set) {
    return (set_table[byte] & bit(set)) != 0;
}

std::string encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // Handled before the set is consulted, so the space becomes '+' and not "%20".
        if (space_as_plus && ch == ' ') {
            out.push_back('+');
        } else {
            url_internal::append_encoded(out, static_cast<unsigned char>(ch), set);
        }
    }
    return out;
}

std::string decode_bytes(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // An escape needs two characters after the '%'. A malformed one is copied unchanged, as in
        // "100%" or "%zz". Decoded output is not scanned again, so "%2541" yields "%41".
        if (input[i] == '%' && i + 2 < input.size()) {
            const int hi = hex_value(input[i + 1]);
            const int lo = hex_value(input[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

std::string decode_utf8_lossy(std::string_view input) {
    // With nothing to decode and nothing to repair, a plain copy is enough.
    if (input.find('%') == std::string_view::npos && utf8::is_valid(input)) {
        return std::string(input);
    }
    std::string bytes = decode_bytes(input);
    if (utf8::is_valid(bytes)) {
        return bytes;
    }
    return utf8::replace_invalid(bytes);
}

}  // namespace percent

namespace utf8 {

bool is_valid(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = valid_sequence_length(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string replace_invalid(std::string_view bytes) {
    std::string out;
    url_internal::append_utf8_lossy(out, bytes);
    return out;
}

}  // namespace utf8

namespace url_internal {

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence sequence = scan_sequence(bytes, i);
        if (sequence.valid > 0) {
            out.append(bytes.substr(i, sequence.valid));
            i += sequence.valid;
        } else {
            // These are the UTF-8 bytes of U+FFFD, written once per broken subpart. One bad byte
            // grows to three, so the output can exceed the space reserved above.
            out.append("\xEF\xBF\xBD");
            i += sequence.invalid;
        }
    }
}

}  // namespace url_internal
}  // namespace orm
