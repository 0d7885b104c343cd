// SPDX-License-Identifier: Apache-2.0
// The desktop's colour scheme as the settings portal and GSettings give it.

#include "host/window/core/color_scheme.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Checks that the portal's numbers and the GSettings strings lead to the same three ColorScheme
// values, and that other input gives nullopt instead of falling back to NoPreference.
TEST(ColorScheme, ReadsBothSourcesAndNothingElse) {
    EXPECT_EQ(color_scheme_from_portal(0), ColorScheme::NoPreference);
    EXPECT_EQ(color_scheme_from_portal(1), ColorScheme::PreferDark);
    EXPECT_EQ(color_scheme_from_portal(2), ColorScheme::PreferLight);
    EXPECT_EQ(color_scheme_from_portal(3), std::nullopt);
    EXPECT_EQ(color_scheme_from_gsettings("default"), ColorScheme::NoPreference);
    EXPECT_EQ(color_scheme_from_gsettings("prefer-dark"), ColorScheme::PreferDark);
    EXPECT_EQ(color_scheme_from_gsettings("prefer-light"), ColorScheme::PreferLight);
    // Matching is exact: a missing prefix, different case or quotes kept around the string make
    // the value unrecognised.
    for (const char* other : {"", "dark", "Prefer-Dark", "'prefer-dark'"})
        EXPECT_EQ(color_scheme_from_gsettings(other), std::nullopt) << other;
}

}  // namespace
}  // namespace orm
