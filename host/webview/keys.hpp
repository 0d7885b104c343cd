// SPDX-License-Identifier: Apache-2.0
#pragma once
// The usual keys of a browser window, for key presses the page left unhandled: F5 and Ctrl+R
// reload, Ctrl+W and Ctrl+Q close as the close button does, Ctrl+F finds, Ctrl+P prints.

#include <webkit2/webkit2.h>

namespace orm::host {

void handle_unhandled_keys(WebKitWebView* view);

}  // namespace orm::host
