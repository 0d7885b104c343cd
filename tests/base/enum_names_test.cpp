// SPDX-License-Identifier: Apache-2.0
#include "base/enum_names.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Exercises a constexpr table between enum values and names, both directly and as the base for
// decoding JSON strings. Dark has two names and Unlisted none, which brings out the two edge cases
// of the reverse lookup.
enum class Shade { Light, Dark, Unlisted };

constexpr auto shades =
    enum_names<Shade>({{"Light", Shade::Light}, {"Dark", Shade::Dark}, {"Night", Shade::Dark}});

// Evaluated while compiling, so the table has to stay usable in constant expressions.
static_assert(shades.value_of("Night") == Shade::Dark);
static_assert(shades.name_of(Shade::Light) == "Light");

TEST(EnumNames, LooksUpBothWays) {
    EXPECT_EQ(shades.value_of("Light"), Shade::Light);
    EXPECT_EQ(shades.value_of("Night"), Shade::Dark);
    EXPECT_EQ(shades.value_of("light"), std::nullopt);
    EXPECT_EQ(shades.value_of(""), std::nullopt);
    EXPECT_EQ(shades.value_of_ignoring_case("nIGHT"), Shade::Dark);
    // A prefix is no match: the whole name has to agree.
    EXPECT_EQ(shades.value_of_ignoring_case("Nigh"), std::nullopt);
    // A value's name is its first one.
    EXPECT_EQ(shades.name_of(Shade::Dark), "Dark");
    EXPECT_EQ(shades.name_of(Shade::Unlisted), "");
}

TEST(EnumNames, DecodesJsonWithVariantErrors) {
    EXPECT_EQ(json::decode_enum(json::Node(json::Value("Night")), shades).value(), Shade::Dark);
    const auto unknown = json::decode_enum(json::Node(json::Value("Dim")), shades);
    ASSERT_FALSE(unknown);
    // Every name in the table is offered, second names such as `Night` included.
    EXPECT_EQ(unknown.error(), "unknown variant `Dim`, expected one of `Light`, `Dark`, `Night`");
    const auto number = json::decode_enum(json::Node(json::Value(1)), shades);
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error(), "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace orm
