// SPDX-License-Identifier: Apache-2.0
#pragma once
// Says so when the connection to the display goes away under the program.

#include "host/window/core/display_lost.hpp"

namespace orm::host {

// Replaces GDK's handler for a lost X connection, which ends the process without a word, with
// one that writes display_lost_notice first. Call once GTK has opened its display.
void report_display_loss();

}  // namespace orm::host
