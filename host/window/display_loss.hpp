#pragma once
// What the program says when the connection to its display goes away under it.

#include <string_view>

namespace orm::host {

// The one line written to standard error before the program ends with status 1.
inline constexpr std::string_view display_lost_notice =
    "Ormentaplan: the connection to the display was lost; the program ends";

// Replaces GDK's handler for a lost X connection, which ends the process without a word, with
// one that says so first. Call once GTK has opened its display.
void report_display_loss();

}  // namespace orm::host
