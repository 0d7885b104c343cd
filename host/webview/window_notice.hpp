// SPDX-License-Identifier: Apache-2.0
#pragma once
// A plain message of the program's own in a web view's window, drawn by GTK rather than by a
// page: for what no page can say (not even our own stays up) or should not cover (the disk is
// full). The view's window must hold it in a box.

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

struct WindowNotice {
    std::string text;
    std::string button;             // the label of its one button
    std::function<void()> pressed;  // runs once the notice is gone; may be empty
};

// In the view's place: the view is hidden until the button is pressed, which removes the
// notice and shows the view again before `pressed` runs. False when the view has no box.
bool show_notice_instead_of(WebKitWebView* view, WindowNotice notice);

// Above the view, which keeps showing below it; the button removes the notice.
bool show_notice_above(WebKitWebView* view, WindowNotice notice);

}  // namespace orm::host
