// SPDX-License-Identifier: Apache-2.0
#pragma once
// The desktop's colour scheme as its two sources give it: the settings portal's number and the
// GNOME interface setting's name.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orm {

enum class ColorScheme { NoPreference, PreferDark, PreferLight };

// The portal's "color-scheme" of "org.freedesktop.appearance": 0, 1 or 2; anything else is
// nothing, as a newer value we do not know is no preference we can follow.
std::optional<ColorScheme> color_scheme_from_portal(std::uint32_t value);
// GSettings' "color-scheme" of "org.gnome.desktop.interface": "default", "prefer-dark" or
// "prefer-light".
std::optional<ColorScheme> color_scheme_from_gsettings(std::string_view value);

}  // namespace orm
