// SPDX-License-Identifier: Apache-2.0
#pragma once
// The app family's answers that need no window: identity and the bundle kind.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/bundle_kind/bundle_kind.hpp"
#include "runtime/plugin/command_args.hpp"

namespace orm {

// The version of this program's window-shell layer (window, web view and page bridge).
inline constexpr std::string_view shell_layer_version = "1.0.0";

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// "deb", "rpm", "appimage", "msi", "nsis", or null for an unrecognised marker.
json::Value bundle_type_answer(BundleKind kind);

// `version`, `name`, `identifier`, `shell_version` and `bundle_type` (the marker is read now);
// nullopt for any other command.
std::optional<commands::CommandResult> run_app_command(std::string_view command,
                                                       const AppIdentity& identity);

}  // namespace orm
