// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/event_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/json_decode.hpp"

namespace orm::events {

namespace {

// Letters are the Unicode Alphabetic property; digits are every numeric category (Nd, Nl, No).
bool is_letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string illegal_native_event_name_message(std::string_view name) {
    return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

bool is_valid_event_name(std::string_view name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    // The ICU macro indexes with a 32-bit signed integer, so a name whose size does not survive
    // the narrowing is refused: 2^32 + 5 bytes would become 5, and only those five would be
    // checked.
    if (name.size() != static_cast<std::size_t>(length)) return false;
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t byte = bytes[i];
        // ASCII is decided here without a Unicode lookup. A byte below 0x80 is a whole character
        // in UTF-8, so stepping one byte is right.
        if (byte < 0x80) {
            const char c = static_cast<char>(byte);
            const bool ascii_ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' ||
                                  c == '_';
            if (!ascii_ok) return false;
            ++i;
            continue;
        }
        UChar32 c = 0;
        // U8_NEXT moves i past the whole sequence and makes c negative when the bytes are
        // ill-formed, so broken UTF-8 is refused too. For "é" (C3 A9) c becomes U+00E9 and i
        // advances by 2.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !is_letter_or_digit(c)) return false;
    }
    return true;
}

Result<EventName> EventName::parse(std::string_view name) {
    if (!is_valid_event_name(name)) return fail(std::string(invalid_event_name_message));
    return EventName(std::string(name));
}

Result<EventName> EventName::for_native(std::string_view name) {
    if (!is_valid_event_name(name)) return fail(illegal_native_event_name_message(name));
    return EventName(std::string(name));
}

// A node that does not decode as a string fails with the decoder's error, before the name rule is
// looked at.
Result<EventName> EventName::from_json(const json::Node& node) {
    ORM_TRY(auto text, json::decode<std::string>(node));
    return parse(text);
}

}  // namespace orm::events
