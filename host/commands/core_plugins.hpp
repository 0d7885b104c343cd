#pragma once
// The shell's own command families, in registration order.

#include <memory>
#include <vector>

#include "app/plugin/plugin.hpp"

namespace orm::host {

// "path", "event", "window", "webview", "app", "resources", "image", "menu".
std::vector<std::shared_ptr<Plugin>> make_core_plugins();

// "__SHELL_CHANNEL__": the channel-data fetch.
std::shared_ptr<Plugin> make_channel_plugin();

}  // namespace orm::host
