// SPDX-License-Identifier: Apache-2.0
#pragma once
// The permissions each plugin defines, by catalogue key ("core:window", "notification", ...):
// for every command C the pair "allow-" + C and "deny-" + C (C with "-" for "_"), and named
// sets such as "default". Elsewhere a permission is referenced as key + ":" + name
// ("core:path:default").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orm {

struct Permission {
    std::string name;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

struct PermissionSet {
    std::string name;
    // Names of this key's permissions or sets, or references "key:name" to another key's.
    std::vector<std::string> members;
};

struct CataloguePlugin {
    std::string key;
    // Absent for a key that only groups other keys' sets ("core").
    std::optional<std::string> plugin_name;
    std::vector<std::string> commands;
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;

    const Permission* find_permission(std::string_view name) const;
    const PermissionSet* find_set(std::string_view name) const;
};

// "allow-" or "deny-" + the command with "-" for "_".
std::string single_command_permission_name(std::string_view prefix, std::string_view command);

// A catalogue entry whose permissions are the allow/deny pair of each of its commands.
CataloguePlugin make_catalogue_plugin(std::string key, std::optional<std::string> plugin_name,
                                      std::vector<std::string> commands,
                                      std::vector<PermissionSet> sets);

class PermissionCatalogue {
  public:
    explicit PermissionCatalogue(std::vector<CataloguePlugin> plugins)
        : plugins_(std::move(plugins)) {}

    const std::vector<CataloguePlugin>& plugins() const { return plugins_; }
    const CataloguePlugin* find(std::string_view key) const;

    std::size_t command_count() const;
    std::size_t permission_count() const;

  private:
    std::vector<CataloguePlugin> plugins_;
};

// The catalogue compiled into this build, built on first use.
const PermissionCatalogue& this_build_catalogue();

}  // namespace orm
