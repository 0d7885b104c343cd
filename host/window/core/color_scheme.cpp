// SPDX-License-Identifier: Apache-2.0
#include "host/window/core/color_scheme.hpp"

namespace orm {

// Turns both of the desktop's spellings of a colour scheme into one enum, with an empty result for
// unknown input, which callers can tell apart from NoPreference.
std::optional<ColorScheme> color_scheme_from_portal(std::uint32_t value) {
    switch (value) {
        case 0:
            return ColorScheme::NoPreference;
        case 1:
            return ColorScheme::PreferDark;
        case 2:
            return ColorScheme::PreferLight;
        default:
            return std::nullopt;
    }
}

// The match is exact and case-sensitive: "Prefer-Dark" gives nothing.
std::optional<ColorScheme> color_scheme_from_gsettings(std::string_view value) {
    if (value == "default") return ColorScheme::NoPreference;
    if (value == "prefer-dark") return ColorScheme::PreferDark;
    if (value == "prefer-light") return ColorScheme::PreferLight;
    return std::nullopt;
}

}  // namespace orm
