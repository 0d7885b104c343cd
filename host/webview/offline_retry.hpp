#pragma once
// Keeps a web view on its hosted site through outages: when the site cannot be reached the
// view shows the program's own offline page in its place and tries the site again by itself.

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

}  // namespace orm::host
