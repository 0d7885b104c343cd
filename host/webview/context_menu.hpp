// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page's context menu without the entries that would open a window (no second window is
// ever made), and with Undo and Redo in text fields.

#include <webkit2/webkit2.h>

namespace orm::host {

void trim_context_menu(WebKitWebView* view);

}  // namespace orm::host
