// SPDX-License-Identifier: Apache-2.0
#pragma once
// Brings a web view's page back when the engine's web process behind it ends (killed, out of
// memory, a driver fault), and shows the program's own page when that keeps happening.

#include "host/main_loop.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

// Watches `view` for as long as it lives; `guard` is the view's lease.
void watch_web_process(WebKitWebView* view, Lease::Guard guard);

}  // namespace orm::host
