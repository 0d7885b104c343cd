#pragma once
// The path family's commands (`plugin:path|...`) over the invoke body.

#include <optional>
#include <string_view>

#include "host/commands/base_directory.hpp"
#include "host/commands/command_args.hpp"

namespace orm::paths {

// `resolve_directory`, `resolve`, `normalize`, `join`, `dirname`, `extname`, `basename`,
// `is_absolute`; nullopt for any other command.
std::optional<commands::CommandResult> run_path_command(std::string_view command,
                                                        const json::Node& body,
                                                        const PathEnvironment& environment);

}  // namespace orm::paths
