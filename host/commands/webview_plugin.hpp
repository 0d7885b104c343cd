#pragma once
// The "webview" command family: the web views by window, a web view's position and size inside
// its window in physical pixels, the dev-tools toggle (no inspector is built in), and the web-view
// changes the permission table refuses to every page in this build.

#include <memory>

#include "app/core/plugin/plugin.hpp"
#include "host/window/host.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_webview_plugin(Host& host);

}  // namespace orm::host
