// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the program says when the connection to its display goes away under it.

#include <string_view>

namespace orm {

// The one line written to standard error before the program ends with status 1.
inline constexpr std::string_view display_lost_notice =
    "Ormentaplan: the connection to the display was lost; the program ends";

}  // namespace orm
