// SPDX-License-Identifier: Apache-2.0
#pragma once
// Keeps a web view on its hosted site through outages: when the site cannot be reached, or
// does not answer in time, the view shows the program's own offline page in its place and tries
// the site again by itself. A refused certificate gets a page of its own and no retries.

#include <chrono>
#include <string_view>

#include "host/main_loop.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

// Watches main-frame loads of `site_url`'s origin in `view` for as long as the view lives;
// `guard` is the view's lease. Does nothing when `site_url` is not an http(s) URL.
void watch_site_reachability(WebKitWebView* view, Lease::Guard guard, std::string_view site_url);

// Test builds shorten or lengthen the first wait before a retry; web views watched afterwards
// use it.
void set_first_retry_delay(std::chrono::milliseconds delay);
// Test builds shorten the time a load of the site may take to commit before it counts as
// unreachable; web views watched afterwards use it.
void set_commit_limit(std::chrono::milliseconds limit);

}  // namespace orm::host
