#include "host/commands/core_plugins.hpp"

#include "app/plugin/named_plugin.hpp"

namespace orm::host {

std::vector<std::shared_ptr<Plugin>> make_core_plugins() {
    std::vector<std::shared_ptr<Plugin>> plugins;
    for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
        plugins.push_back(std::make_shared<NamedPlugin>(name));
    }
    return plugins;
}

std::shared_ptr<Plugin> make_channel_plugin() { return std::make_shared<NamedPlugin>("__SHELL_CHANNEL__"); }

}  // namespace orm::host
