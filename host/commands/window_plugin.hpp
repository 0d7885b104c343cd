// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "window" command family: a window's size, position, state, monitors, theme and title in
// physical pixels, the maximize toggle of drag regions, and the window-changing commands (which
// the permission table refuses to every page in this build).

#include <memory>
#include <string>
#include <vector>

#include "host/window/host.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

// `page_scripts` go into every page with the family (the drag-region script).
std::shared_ptr<Plugin> make_window_plugin(Host& host, std::vector<std::string> page_scripts);

}  // namespace orm::host
