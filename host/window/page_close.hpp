// SPDX-License-Identifier: Apache-2.0
#pragma once
// Closing a window the way a browser closes a tab: its pages hear beforeunload first, and one
// that asks to stay gets the engine's confirmation; a page that does not answer in time, or
// whose web process hangs, does not keep the window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <vector>

namespace orm::host {

inline constexpr std::chrono::seconds page_close_answer_limit{5};

// Main thread. The window goes once every page agreed: the engine's "close" signal takes each
// web view, and a window without web views closes.
void close_window_asking_pages(GtkWidget* window, const std::vector<WebKitWebView*>& views);

}  // namespace orm::host
