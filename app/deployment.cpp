// SPDX-License-Identifier: Apache-2.0
#include "app/deployment.hpp"

namespace orm {

// The product runs with what it was built with; the front end already holds the site URL.
DeploymentSettings deployment_settings() {
    return compiled_deployment_settings();
}

std::span<const EmbeddedAsset> deployment_assets() {
    return embedded_assets();
}

std::optional<std::string> fixed_invoke_key() {
    return std::nullopt;
}

}  // namespace orm
