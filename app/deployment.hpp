#pragma once
// The deployment values this program was built with (generated per build from the cache
// variables).

#include "app/core/config/config.hpp"

namespace orm {

DeploymentSettings deployment_settings();

}  // namespace orm
