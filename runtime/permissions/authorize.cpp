// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/authorize.hpp"

namespace orm {
namespace {

// Decides whether one command call may go ahead and where it goes. authorize asks the table for
// matching grants, splits the name, then refuses or returns a Route; the small helpers here put
// the name into the refusal text. The order of the checks decides which message the page sees.
std::string fill(std::string_view message, std::string_view value) {
    std::string out(message);
    const std::size_t at = out.find("{}");
    // Only the first "{}" is replaced. A message without one makes replace throw
    // std::out_of_range, so the constants must keep it.
    out.replace(at, 2, value);
    return out;
}

}  // namespace

std::string command_not_allowed(std::string_view full_command) {
    return fill(command_not_allowed_message, full_command);
}

std::string plugin_not_found(std::string_view plugin_name) {
    return fill(plugin_not_found_message, plugin_name);
}

std::string command_not_found(std::string_view command) {
    return fill(command_not_found_message, command);
}

// The returned views point into full_command, which must outlive them. For example, "plugin:a|b|c"
// gives plugin "a" and command "b"; the rest is dropped.
std::optional<PluginCommand> split_plugin_command(std::string_view full_command) {
    if (!full_command.starts_with(plugin_command_prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = full_command.substr(plugin_command_prefix.size());
    const std::size_t first = rest.find('|');
    if (first == std::string_view::npos) {
        return PluginCommand{rest, {}};
    }
    const std::string_view after = rest.substr(first + 1);
    return PluginCommand{rest.substr(0, first), after.substr(0, after.find('|'))};
}

Result<Route> authorize(const PermissionTable& table, std::string_view command,
                        std::string_view window_label, std::string_view webview_label,
                        const CallerOrigin& origin, const PluginExists& plugin_exists) {
    auto grants = table.resolve(command, window_label, webview_label, origin);
    const std::optional<PluginCommand> plugin_command = split_plugin_command(command);

    // An application command is checked only when the table has an application manifest; a plugin
    // command is checked either way.
    const bool checked = plugin_command.has_value() || table.has_app_manifest();
    if (checked && command != channel_fetch_command && !grants.has_value()) {
        return fail(command_not_allowed(command));
    }
    if (!plugin_command.has_value()) {
        // No application command handler exists.
        return fail(command_not_found(command));
    }
    // An empty std::function counts as no plugin registered, since calling it would throw.
    if (!plugin_exists || !plugin_exists(plugin_command->plugin)) {
        return fail(plugin_not_found(plugin_command->plugin));
    }
    // The names are copied into strings because the split views only borrow from command.
    return Route{std::string(plugin_command->plugin), std::string(plugin_command->command),
                 grants.has_value() ? std::move(*grants) : std::vector<CommandGrant>{}};
}

}  // namespace orm
