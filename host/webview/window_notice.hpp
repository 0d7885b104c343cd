// SPDX-License-Identifier: Apache-2.0
#pragma once
// Notices the program gives in the window itself, drawn by GTK rather than by a page: a bar
// above the page that the user cannot miss and can dismiss, read out by screen readers, and a
// message in the page's place for when not even our own page stays up. Both take their room
// from the web view.

#include <gtk/gtk.h>

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

// `box` is the window's content box; the bar goes above everything in it.
void show_window_notice(GtkWidget* box, const std::string& text);

// The window's content box that holds the view, directly or inside the overlay of its loading
// sign; null when the view is in no box.
GtkWidget* window_box_of(WebKitWebView* view);

struct WindowNotice {
    std::string text;
    std::string button;             // the label of its one button
    std::function<void()> pressed;  // runs once the notice is gone; may be empty
};

// In the view's place: the view is hidden until the button is pressed, which removes the
// notice and shows the view again before `pressed` runs. False when the view has no box.
bool show_notice_instead_of(WebKitWebView* view, WindowNotice notice);

}  // namespace orm::host
