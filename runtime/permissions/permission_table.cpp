// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/permission_table.hpp"

#include <algorithm>
#include <utility>

namespace orm {
namespace {

// Turns capabilities into a table from full command name to grants and answers lookups against it.
// derive_permission_table prepares the contexts and label patterns of each capability, has
// Expander flatten its permission references into single permissions, and adds a grant per context
// for each command to the allowed or denied table. PermissionTable then holds both, and resolve
// consults the denied table before the allowed one. The pointers in the struct below refer into
// the catalogue, which must therefore outlive the derivation; the finished table holds no such
// pointers.
struct ResolvedPermission {
    const CataloguePlugin* plugin;
    const Permission* permission;
};

// Builds the key that lookups must use: command "notify" under plugin name "notification" becomes
// "plugin:notification|notify", while an entry without a plugin name leaves the command bare.
std::string full_command_name(const CataloguePlugin& plugin, const std::string& command) {
    if (!plugin.plugin_name.has_value()) {
        return command;
    }
    return "plugin:" + *plugin.plugin_name + "|" + command;
}

// Walks depth first from one reference down to single permissions. stack_ holds the qualified
// names of the sets now being expanded, so a set reached through two separate branches is simply
// expanded twice, while one reached from inside itself is an error. An error return leaves stack_
// filled, so an expander must not be reused after a failure.
class Expander {
  public:
    explicit Expander(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

    // Appends the single permissions `reference` stands for; bare names belong to `owner`.
    Status expand(std::string_view reference, const CataloguePlugin* owner,
                  std::vector<ResolvedPermission>& out) {
        const CataloguePlugin* plugin = owner;
        std::string_view name = reference;
        // Splitting at the last colon keeps a key that contains one whole: "core:path:default"
        // gives key "core:path" and name "default".
        if (const std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
            plugin = catalogue_.find(reference.substr(0, colon));
            name = reference.substr(colon + 1);
        }
        if (plugin == nullptr) {
            return fail("unknown permission " + std::string(reference));
        }
        // Sets are tried first, so a set hides a permission of the same name under the same key.
        if (const PermissionSet* set = plugin->find_set(name)) {
            // The key is part of the name on the stack because many keys have a "default" set;
            // without it, "core:default" containing "core:path:default" would look like a cycle.
            const std::string qualified = plugin->key + ":" + set->name;
            if (std::find(stack_.begin(), stack_.end(), qualified) != stack_.end()) {
                return fail("permission set " + qualified + " refers to itself");
            }
            stack_.push_back(qualified);
            for (const auto& member : set->members) {
                // Passing the set's own plugin as owner makes bare members resolve under the key
                // that defines the set, not the key of the reference that led here.
                if (auto status = expand(member, plugin, out); !status) {
                    return status;
                }
            }
            stack_.pop_back();
            return {};
        }
        if (const Permission* permission = plugin->find_permission(name)) {
            out.push_back(ResolvedPermission{plugin, permission});
            return {};
        }
        return fail("unknown permission " + plugin->key + ":" + std::string(name));
    }

  private:
    const PermissionCatalogue& catalogue_;
    std::vector<std::string> stack_;
};

// Stops at the first malformed pattern and returns its error. An empty input gives an empty list,
// not a failure.
Result<std::vector<LabelPattern>> parse_labels(const std::vector<std::string>& patterns) {
    std::vector<LabelPattern> out;
    out.reserve(patterns.size());
    for (const auto& text : patterns) {
        auto pattern = LabelPattern::parse(text);
        if (!pattern) {
            return fail(pattern.error());
        }
        out.push_back(std::move(*pattern));
    }
    return out;
}

}  // namespace

PermissionTable::PermissionTable(GrantTable allowed, GrantTable denied,
                                 std::map<std::uint64_t, ScopeValues> command_scopes,
                                 std::map<std::string, ScopeValues, std::less<>> global_scopes,
                                 bool has_app_manifest)
    : allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      has_app_manifest_(has_app_manifest) {}

// Looks at the allowed table alone, so true does not promise that a remote caller gets through:
// resolve may still refuse it because of a deny.
bool PermissionTable::grants_remote(std::string_view command) const {
    const std::lock_guard lock(mutex_);
    const auto it = allowed_.find(command);
    if (it == allowed_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [](const CommandGrant& grant) { return !grant.context.is_local(); });
}

std::optional<std::vector<CommandGrant>> PermissionTable::resolve(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallerOrigin& origin) const {
    const std::lock_guard lock(mutex_);
    if (const auto denied = denied_.find(command); denied != denied_.end()) {
        // A deny for the caller's context wins in every window.
        const bool hit = std::any_of(
            denied->second.begin(), denied->second.end(),
            [&origin](const CommandGrant& grant) { return grant.context.covers(origin); });
        if (hit) {
            return std::nullopt;
        }
    }
    const auto allowed = allowed_.find(command);
    if (allowed == allowed_.end()) {
        return std::nullopt;
    }
    // The grants are copied while the lock is held, so the caller's list does not depend on the
    // table afterwards.
    std::vector<CommandGrant> grants;
    for (const auto& grant : allowed->second) {
        if (grant.applies_to(window_label, webview_label, origin)) {
            grants.push_back(grant);
        }
    }
    // An empty match becomes nullopt, so a caller that receives a list can rely on it holding at
    // least one grant.
    if (grants.empty()) {
        return std::nullopt;
    }
    return grants;
}

// Any error abandons the whole derivation, so a caller never gets a table with only some of the
// capabilities applied.
Result<std::shared_ptr<const PermissionTable>> derive_permission_table(
    const PermissionCatalogue& catalogue, const std::vector<Capability>& capabilities) {
    GrantTable allowed;
    GrantTable denied;
    for (const auto& capability : capabilities) {
        // One context for local pages plus one per remote URL: a local capability with two URLs
        // has three, and so adds three grants for each command of a resolved permission.
        std::vector<GrantContext> contexts;
        if (capability.local) {
            contexts.push_back(GrantContext::local());
        }
        for (const auto& url : capability.remote_urls) {
            auto pattern = UrlPattern::parse(url);
            if (!pattern) {
                return fail(pattern.error());
            }
            contexts.push_back(GrantContext::remote(std::move(*pattern)));
        }
        auto windows = parse_labels(capability.windows);
        if (!windows) {
            return fail(windows.error());
        }
        auto webviews = parse_labels(capability.webviews);
        if (!webviews) {
            return fail(webviews.error());
        }

        const auto add = [&](GrantTable& table, const CataloguePlugin& plugin,
                             const std::vector<std::string>& commands) {
            for (const auto& command : commands) {
                // Indexing creates the entry even when there are no contexts to loop over, which
                // is how the empty lists erased at the end come about.
                auto& grants = table[full_command_name(plugin, command)];
                for (const auto& context : contexts) {
                    grants.push_back(CommandGrant{context, *windows, *webviews, std::nullopt});
                }
            }
        };
        for (const auto& reference : capability.permissions) {
            // Rejected here because a bare name needs an owning key to be looked up in, and a
            // capability has none to offer.
            if (reference.find(':') == std::string::npos) {
                return fail("permission " + reference + " names no catalogue key");
            }
            std::vector<ResolvedPermission> resolved;
            // References are expanded independently and their results are not merged, so a command
            // reached through two of them gets its grants from each.
            Expander expander(catalogue);
            if (auto status = expander.expand(reference, nullptr, resolved); !status) {
                return fail(status.error());
            }
            for (const auto& [plugin, permission] : resolved) {
                add(allowed, *plugin, permission->allowed_commands);
                add(denied, *plugin, permission->denied_commands);
            }
        }
    }
    // A capability with no context or no labels leaves empty lists, which grant nothing.
    std::erase_if(allowed, [](const auto& entry) { return entry.second.empty(); });
    std::erase_if(denied, [](const auto& entry) { return entry.second.empty(); });
    return std::shared_ptr<const PermissionTable>(std::make_shared<PermissionTable>(
        std::move(allowed), std::move(denied), std::map<std::uint64_t, ScopeValues>{},
        std::map<std::string, ScopeValues, std::less<>>{}, false));
}

const Capability& this_build_capability() {
    // A function-local static is initialised once even if several threads arrive together, so the
    // returned reference can be shared.
    static const Capability capability{
        .local = true,
        .remote_urls = {},
        .windows = {"main"},
        .webviews = {},
        .permissions = {"core:default", "deep-link:default", "notification:default",
                        "updater:default", "notification:allow-is-permission-granted",
                        "notification:allow-notify", "notification:allow-request-permission"},
    };
    return capability;
}

Result<std::shared_ptr<const PermissionTable>> this_build_permission_table() {
    // The outcome is kept whether it is a table or an error, so a failed derivation is not tried
    // again on later calls.
    static const Result<std::shared_ptr<const PermissionTable>> table =
        derive_permission_table(this_build_catalogue(), {this_build_capability()});
    return table;
}

}  // namespace orm
