// SPDX-License-Identifier: Apache-2.0
#pragma once
// The path family's commands (`plugin:path|...`) over the invoke body.

#include <optional>
#include <string_view>

#include "host/commands/core/base_directory.hpp"
#include "runtime/plugin/command_args.hpp"

namespace orm::paths {

// The command of `args`: `resolve_directory`, `resolve`, `normalize`, `join`, `dirname`, `extname`,
// `basename`, `is_absolute`; nullopt for any other command.
std::optional<commands::CommandResult> run_path_command(const commands::CommandArgs& args,
                                                        const PathEnvironment& environment);

}  // namespace orm::paths
