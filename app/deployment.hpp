// SPDX-License-Identifier: Apache-2.0
#pragma once
// The deployment values and front end a program build runs with. Each build generates its
// compiled-in values from the cache variables; test variants may take them from the environment.

#include <span>

#include "runtime/assets/embedded_assets.hpp"
#include "runtime/config/config.hpp"

namespace orm {

// The values compiled into this build.
DeploymentSettings compiled_deployment_settings();

// The values this run uses, and the front end with the site URL filled in for them.
DeploymentSettings deployment_settings();
std::span<const EmbeddedAsset> deployment_assets();

}  // namespace orm
