// SPDX-License-Identifier: Apache-2.0
#pragma once
// The shell's own command families, in registration order.

#include <memory>
#include <vector>

#include "host/events/core/event_system.hpp"
#include "host/webview/webview_factory.hpp"
#include "host/window/host.hpp"
#include "runtime/context/build_context.hpp"
#include "runtime/context/environment.hpp"
#include "runtime/plugin/plugin.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::host {

struct CommandFamilyDeps {
    std::shared_ptr<const BuildContext> context;
    events::EventSystem& events;
    ResourceTables& resources;
    Host& host;
    const EnvironmentSnapshot& environment;
    // Web views made by a command are made as the start sequence makes them.
    const WebviewFactory& webviews;
};

// "path", "event", "window", "webview", "app", "resources", "image", "menu".
std::vector<std::shared_ptr<Plugin>> make_command_families(const CommandFamilyDeps& deps);

}  // namespace orm::host
