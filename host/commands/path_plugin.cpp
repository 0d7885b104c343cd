// SPDX-License-Identifier: Apache-2.0
#include "host/commands/path_plugin.hpp"

#include "host/bridge/core/page_scripts.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/commands/core/path_commands.hpp"

namespace orm::host {

// Builds the path plugin. The path environment is worked out once, from the application's identity
// and the `appdir` setting, and then shared as a constant by the calls, which run on worker
// threads. The handler's shared pointer keeps it alive for as long as the handler exists. A page
// script is handed over along with the commands.
std::shared_ptr<Plugin> make_path_plugin(const BuildContext& context,
                                         const EnvironmentSnapshot& environment) {
    auto path_environment =
        std::make_shared<const paths::PathEnvironment>(paths::PathEnvironment::for_process(
            context.config.identity.identifier, context.config.identity.product_name,
            environment.appdir));
    return std::make_shared<CommandPlugin>(
        "path",
        table_of({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                  "basename", "is_absolute"},
                 RunOn::Worker,
                 [path_environment](Invocation& call) {
                     return paths::run_path_command(call.args(), *path_environment);
                 }),
        std::vector<std::string>{std::string(path_feature_script())});
}

}  // namespace orm::host
