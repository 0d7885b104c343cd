#pragma once
// The shell's own command families, in registration order.

#include <memory>
#include <vector>

#include "app/context/build_context.hpp"
#include "app/plugin/plugin.hpp"

namespace orm::host {

// "path", "event", "window", "webview", "app", "resources", "image", "menu".
std::vector<std::shared_ptr<Plugin>> make_core_plugins(std::shared_ptr<const BuildContext> context);

}  // namespace orm::host
