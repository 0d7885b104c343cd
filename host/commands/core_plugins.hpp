#pragma once
// The shell's own command families, in registration order.

#include <memory>
#include <vector>

#include "app/core/context/build_context.hpp"
#include "app/core/context/environment.hpp"
#include "app/core/plugin/plugin.hpp"
#include "host/commands/core/resource_table.hpp"
#include "host/events/core/event_system.hpp"
#include "host/window/host.hpp"

namespace orm::host {

struct CorePluginDeps {
    std::shared_ptr<const BuildContext> context;
    events::EventSystem& events;
    ResourceTables& resources;
    Host& host;
    const EnvironmentSnapshot& environment;
};

// "path", "event", "window", "webview", "app", "resources", "image", "menu".
std::vector<std::shared_ptr<Plugin>> make_core_plugins(const CorePluginDeps& deps);

}  // namespace orm::host
