// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/app_info.hpp"

namespace orm {

// Answers the app commands by exact name: identity strings come from the caller's AppIdentity, the
// shell version is a constant, and the bundle kind is turned into its name or, when unknown, JSON
// null. That null is a real answer, unlike the nullopt returned for an unmatched command.
json::Value bundle_type_answer(BundleKind kind) {
    if (kind == BundleKind::Unknown) return json::Value();
    return std::string(bundle_name(kind));
}

std::optional<commands::CommandResult> run_app_command(std::string_view command,
                                                       const AppIdentity& identity) {
    if (command == "version") return json::Value(identity.version);
    if (command == "name") return json::Value(identity.product_name);
    if (command == "identifier") return json::Value(identity.identifier);
    if (command == "shell_version") return json::Value(std::string(shell_layer_version));
    if (command == "bundle_type") return bundle_type_answer(current_bundle_kind());
    return std::nullopt;
}

}  // namespace orm
