// SPDX-License-Identifier: Apache-2.0
#include "host/commands/image_plugin.hpp"

#include "host/commands/command_plugin.hpp"
#include "host/commands/core/image.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_image_plugin(ResourceTables& resources) {
    ResourceTables* tables = &resources;
    CommandTable image = table_of(
        {"new", "size", "from_bytes", "from_path"}, RunOn::Worker, [tables](Invocation& call) {
            return run_image_command(call.args(), *tables->table(call.webview_label()));
        });
    image["rgba"] = {RunOn::Worker, [tables](Invocation& call) {
                         auto bytes = image_rgba(call.args(), *tables->table(call.webview_label()));
                         if (!bytes) return call.reject(bytes.error());
                         call.resolve_bytes(std::move(*bytes));
                     }};
    return std::make_shared<CommandPlugin>("image", std::move(image));
}

}  // namespace orm::host
