// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "webview" command family: the web views by window, a web view's position and size inside
// its window in physical pixels, the dev-tools toggle (no inspector is built in), and the web-view
// changes the permission table refuses to every page in this build.

#include <memory>

#include "host/window/host.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_webview_plugin(Host& host);

}  // namespace orm::host
