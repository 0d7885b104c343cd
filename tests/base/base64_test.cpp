// SPDX-License-Identifier: Apache-2.0
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Checks base64 decoding against fixed pairs, refusals matched by a part of their message, and a
// round trip through encode. Accepted text uses the standard alphabet with full padding. Decoded
// bytes pass through text_of to be compared as strings.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, DecodesPaddedStandardText) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // In `+/8=` the symbols stand for 62, 63 and 60, bits 111110 111111 111100: the first sixteen
    // give FB FF and the last two are unused zeros.
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"+/8=", "\xFB\xFF"},
        {"AAAA", std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        const auto decoded = base64::decode(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
        EXPECT_EQ(text_of(*decoded), c.bytes) << c.text;
    }
}

TEST(Base64, RejectsEverythingElseSayingWhere) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // In `Zh==`, `h` is 33, or 100001; one byte needs only its top two bits, so the low four must
    // be zero and 0001 is refused. `Zg==` decodes because `g` is 32.
    const Case cases[] = {
        {"Zg", "length 2"},  // padding left out
        {"Zm8", "length 3"},
        {"Zg=", "length 3"},
        {"Zg===", "symbol 61 ('=') at offset 2"},
        {"Z===", "symbol 61 ('=') at offset 1"},
        {"====", "offset 0"},
        {"Zg==Zg==", "offset 2"},  // padding inside
        {"Zm9v\n", "symbol 10 at offset 4"},
        {" Zm9v", "symbol 32 at offset 0"},
        {"Zm 9v", "offset 2"},
        {"-_8=", "symbol 45 ('-') at offset 0"},               // URL-safe alphabet
        {"Zh==", "last base64 symbol 104 ('h') at offset 1"},  // unused bits set
        {"Zm9=", "unused bits"},
        {"Zm9v\xC3\xA9", "symbol 195 at offset 4"},
    };
    for (const Case& c : cases) {
        const auto decoded = base64::decode(c.text);
        ASSERT_FALSE(decoded) << "accepted: " << c.text;
        EXPECT_NE(decoded.error().find(c.message_part), std::string::npos)
            << c.text << " gave: " << decoded.error();
    }
}

TEST(Base64, EncodesWhatItDecodes) {
    std::vector<std::uint8_t> bytes;
    // Lengths 0 to 39 pass through each remainder modulo 3, so no, one and two padding signs all
    // occur; the byte is added last so that the empty input is tried too.
    for (int n = 0; n < 40; ++n) {
        const std::string text = base64::encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        const auto back = base64::decode(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        EXPECT_EQ(*back, bytes);
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 250));
    }
    EXPECT_EQ(base64::encode(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

}  // namespace
}  // namespace orm
