// SPDX-License-Identifier: Apache-2.0
#pragma once
// What plugins may reach of the running application, from any thread.

#include "runtime/context/build_context.hpp"
#include "runtime/context/environment.hpp"
#include "runtime/plugin/plugin_registry.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm {

namespace events {
class EventSystem;
}

class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual const BuildContext& context() const = 0;
    virtual const EnvironmentSnapshot& environment() const = 0;
    virtual const PluginRegistry& plugins() const = 0;
    // The per-web-view tables that hold native objects for pages.
    virtual ResourceTables& resources() = 0;
    // The event system, for features that emit events of their own.
    virtual events::EventSystem& events() = 0;
};

}  // namespace orm
