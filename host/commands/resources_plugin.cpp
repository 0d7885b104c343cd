// SPDX-License-Identifier: Apache-2.0
#include "host/commands/resources_plugin.hpp"

#include "host/commands/command_plugin.hpp"
#include "host/commands/core/image.hpp"

namespace orm::host {

// Registers `close`, which runs on a worker thread against the calling web view's own table; the
// handler keeps a plain pointer, so `resources` must outlive the plugin.
std::shared_ptr<Plugin> make_resources_plugin(ResourceTables& resources) {
    ResourceTables* tables = &resources;
    return std::make_shared<CommandPlugin>(
        "resources", table_of({"close"}, RunOn::Worker, [tables](Invocation& call) {
            return run_resources_command(call.args(), *tables->table(call.webview_label()));
        }));
}

}  // namespace orm::host
