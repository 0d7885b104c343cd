// SPDX-License-Identifier: Apache-2.0
#include "host/commands/command_families.hpp"

#include "host/bridge/core/page_scripts.hpp"
#include "host/commands/app_plugin.hpp"
#include "host/commands/event_plugin.hpp"
#include "host/commands/image_plugin.hpp"
#include "host/commands/menu_plugin.hpp"
#include "host/commands/path_plugin.hpp"
#include "host/commands/resources_plugin.hpp"
#include "host/commands/webview_plugin.hpp"
#include "host/commands/window_plugin.hpp"

namespace orm::host {

std::vector<std::shared_ptr<Plugin>> make_command_families(const CommandFamilyDeps& deps) {
    std::vector<std::shared_ptr<Plugin>> plugins;
    plugins.push_back(make_path_plugin(*deps.context, deps.environment));
    plugins.push_back(make_event_plugin(deps.events));
    plugins.push_back(make_window_plugin(deps.host, {std::string(drag_region_feature_script())}));
    plugins.push_back(make_webview_plugin(deps.host));
    plugins.push_back(make_app_plugin(*deps.context));
    plugins.push_back(make_resources_plugin(deps.resources));
    plugins.push_back(make_image_plugin(deps.resources));
    plugins.push_back(make_menu_plugin(deps.host, deps.resources));
    return plugins;
}

}  // namespace orm::host
