// SPDX-License-Identifier: Apache-2.0
#pragma once
// The find bar under the page (Ctrl+F): German, the number of matches, Enter and Shift+Enter for
// the next and previous match, Escape closes it. It takes its room from the web view.

#include <webkit2/webkit2.h>

namespace orm::host {

// Shows the web view's find bar, made on first use, and puts the keyboard in it.
void open_find_bar(WebKitWebView* view);

}  // namespace orm::host
