// SPDX-License-Identifier: Apache-2.0
#pragma once
// Notices the program gives in the window itself: a bar above the page that the user cannot
// miss and can dismiss, read out by screen readers. It takes its room from the web view.

#include <gtk/gtk.h>

#include <string>

namespace orm::host {

// `box` is the window's content box; the bar goes above everything in it.
void show_window_notice(GtkWidget* box, const std::string& text);

}  // namespace orm::host
