// SPDX-License-Identifier: Apache-2.0
#include "runtime/plugin/plugin_registry.hpp"

#include <algorithm>

namespace orm {

// Keeps plugins in registration order and hands out shared pointers, so a plugin found or listed
// stays alive after another replaces it. Replacing moves the name to the end of the order instead
// of keeping its old place.
bool PluginRegistry::register_plugin(std::shared_ptr<Plugin> plugin) {
    std::lock_guard lock(mutex_);
    const auto name = plugin->name();
    const auto removed = std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
    plugins_.push_back(std::move(plugin));
    return removed > 0;
}

std::shared_ptr<Plugin> PluginRegistry::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(plugins_.begin(), plugins_.end(),
                                 [&](const auto& p) { return p->name() == name; });
    return it == plugins_.end() ? nullptr : *it;
}

std::vector<std::shared_ptr<Plugin>> PluginRegistry::plugins() const {
    std::lock_guard lock(mutex_);
    return plugins_;
}

void PluginRegistry::for_each(const std::function<void(Plugin&)>& fn) const {
    // The copy lives for the whole loop: a plugin replaced by an earlier hook is still called this
    // time.
    for (const auto& plugin : plugins()) fn(*plugin);
}

}  // namespace orm
