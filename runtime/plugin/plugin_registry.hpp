// SPDX-License-Identifier: Apache-2.0
#pragma once
// The ordered list of plugins, unique by name, behind one mutex.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "runtime/plugin/plugin.hpp"

namespace orm {

class PluginRegistry {
  public:
    // Removes any plugin of the same name, then appends; true when one was replaced.
    bool register_plugin(std::shared_ptr<Plugin> plugin);
    std::shared_ptr<Plugin> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // A snapshot in registry order; hooks run on it without holding the lock, so a hook may
    // itself use the registry.
    std::vector<std::shared_ptr<Plugin>> plugins() const;
    void for_each(const std::function<void(Plugin&)>& fn) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Plugin>> plugins_;
};

}  // namespace orm
