// SPDX-License-Identifier: Apache-2.0
#pragma once
// The resolved permission table: for every full command name the grants that allow or deny
// it. Fixed once built; lookups take the table's lock for the one lookup.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "runtime/permissions/caller_origin.hpp"
#include "runtime/permissions/command_grant.hpp"
#include "runtime/permissions/permission_catalogue.hpp"

namespace orm {

// Ordered by byte-wise comparison of the full command name.
using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ScopeValues {
    std::vector<json::Value> allow;
    std::vector<json::Value> deny;
};

class PermissionTable {
  public:
    PermissionTable(GrantTable allowed, GrantTable denied,
                    std::map<std::uint64_t, ScopeValues> command_scopes,
                    std::map<std::string, ScopeValues, std::less<>> global_scopes,
                    bool has_app_manifest);
    PermissionTable(const PermissionTable&) = delete;
    PermissionTable& operator=(const PermissionTable&) = delete;

    // The grants of `command` that cover this caller, in table order; none when the
    // command is denied to the caller's context, absent, or no grant covers the caller.
    std::optional<std::vector<CommandGrant>> resolve(std::string_view command,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const CallerOrigin& origin) const;

    // Whether any grant of `command` covers remote pages (of some URL, in some window): when
    // none does, no remote page can ever run it.
    bool grants_remote(std::string_view command) const;

    const GrantTable& allowed() const { return allowed_; }
    const GrantTable& denied() const { return denied_; }
    const std::map<std::uint64_t, ScopeValues>& command_scopes() const { return command_scopes_; }
    const std::map<std::string, ScopeValues, std::less<>>& global_scopes() const {
        return global_scopes_;
    }
    // Whether the application defined permissions for its own (non-plugin) commands.
    bool has_app_manifest() const { return has_app_manifest_; }

  private:
    mutable std::mutex mutex_;
    GrantTable allowed_;
    GrantTable denied_;
    std::map<std::uint64_t, ScopeValues> command_scopes_;
    std::map<std::string, ScopeValues, std::less<>> global_scopes_;
    bool has_app_manifest_;
};

// A capability grants referenced permissions to callers in some windows or web views.
struct Capability {
    bool local = true;
    std::vector<std::string> remote_urls;  // URL patterns of remote callers
    std::vector<std::string> windows;      // label patterns
    std::vector<std::string> webviews;     // label patterns
    std::vector<std::string> permissions;  // references "key:name", repeats allowed
};

// Resolves the capabilities against the catalogue: every command a referenced permission
// (or set, recursively) allows gets one grant per reference and context; denied commands
// go to the denied table. Unknown references, reference cycles and malformed patterns fail.
Result<std::shared_ptr<const PermissionTable>> derive_permission_table(
    const PermissionCatalogue& catalogue, const std::vector<Capability>& capabilities);

// The one capability of this build: the "default" set of every catalogue key for local
// pages of the window "main", with three notification commands referenced a second time.
const Capability& this_build_capability();

// The table of this build, derived once on first use.
Result<std::shared_ptr<const PermissionTable>> this_build_permission_table();

}  // namespace orm
