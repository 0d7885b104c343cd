// SPDX-License-Identifier: Apache-2.0
#pragma once
// The deployment values and front end a program build runs with. Each build generates its
// compiled-in values from the cache variables; test variants may take them from the environment.

#include <optional>
#include <span>
#include <string>

#include "runtime/assets/embedded_assets.hpp"
#include "runtime/config/config.hpp"

namespace orm {

// The values compiled into this build.
DeploymentSettings compiled_deployment_settings();

// The values this run uses, and the front end with the site URL filled in for them.
DeploymentSettings deployment_settings();
std::span<const EmbeddedAsset> deployment_assets();
// Test builds may fix the invoke key, so that hostile-page tests can forge well-keyed calls;
// the product build always draws a random one.
std::optional<std::string> fixed_invoke_key();

}  // namespace orm
