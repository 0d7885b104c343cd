// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/content_length.hpp"

#include <gtest/gtest.h>

namespace orm::updater {
namespace {

// Pins what parse_content_length accepts: one optional plus sign, then decimal digits up to
// 18446744073709551615, while one more than that limit gives no value instead of wrapping, as do
// an empty text, a bare sign, a minus, spaces, hex and comma lists.
TEST(ContentLength, OnlyPlainUnsigned64BitNumbersCount) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"12", 12},
        {"+12", 12},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"-12", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++12", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"0x10", std::nullopt},
        {"12,13", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_content_length(c.value), c.expected) << '"' << c.value << '"';
    }
}

}  // namespace
}  // namespace orm::updater
