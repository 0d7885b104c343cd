// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "runtime/plugin/plugin.hpp"

namespace orm::features {

// The "updater" feature.
std::shared_ptr<Plugin> make_updater_plugin();

}  // namespace orm::features
