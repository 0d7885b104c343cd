// SPDX-License-Identifier: Apache-2.0
#pragma once
// A quiet sign of life over a web view whose first page is slow to arrive: the loader page's
// spinner and line, exposed to assistive technology as a busy status, until the first page (or
// our own page in its place) commits.

#include "host/main_loop.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

// The view inside an overlay that carries the indicator, to be packed in the view's place;
// `guard` is the view's lease.
GtkWidget* with_loading_indicator(WebKitWebView* view, Lease::Guard guard);

}  // namespace orm::host
