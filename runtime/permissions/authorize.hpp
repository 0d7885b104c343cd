// SPDX-License-Identifier: Apache-2.0
#pragma once
// The permission check of one invocation: classify, resolve, split "plugin:<name>|<command>",
// and either route to the plugin or reject with the message the page receives.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "runtime/permissions/caller_origin.hpp"
#include "runtime/permissions/command_grant.hpp"
#include "runtime/permissions/permission_table.hpp"

namespace orm {

// Page-visible rejections; "{}" is replaced by the name.
inline constexpr std::string_view command_not_allowed_message = "Command {} not allowed by ACL";
inline constexpr std::string_view plugin_not_found_message = "plugin {} not found";
inline constexpr std::string_view command_not_found_message = "Command {} not found";

std::string command_not_allowed(std::string_view full_command);
std::string plugin_not_found(std::string_view plugin_name);
// With the short name when a registered plugin lacks the command, the full name otherwise.
std::string command_not_found(std::string_view command);

inline constexpr std::string_view plugin_command_prefix = "plugin:";
// The channel-data fetch never goes through the check, so remote pages can fetch.
inline constexpr std::string_view channel_fetch_command = "plugin:__SHELL_CHANNEL__|fetch";

struct PluginCommand {
    std::string_view plugin;   // before the first "|", possibly empty
    std::string_view command;  // between the first and second "|", empty without "|"
};

// Splits a plugin command name; none for a name without the "plugin:" prefix.
std::optional<PluginCommand> split_plugin_command(std::string_view full_command);

// Where an allowed invocation goes: the plugin's handler, with the short command name and
// the grants that matched (empty only for the unchecked channel-data fetch).
struct Route {
    std::string plugin;
    std::string command;
    std::vector<CommandGrant> grants;
};

// Whether a plugin of that name is registered.
using PluginExists = std::function<bool(std::string_view plugin_name)>;

// Routes the invocation or fails with the page's rejection message. A plugin that then
// turns out not to handle the short command is rejected by the caller with
// command_not_found(route.command).
Result<Route> authorize(const PermissionTable& table, std::string_view command,
                        std::string_view window_label, std::string_view webview_label,
                        const CallerOrigin& origin, const PluginExists& plugin_exists);

}  // namespace orm
