#pragma once

#include <memory>

#include "app/core/plugin/plugin.hpp"

namespace orm::features {

// The "updater" feature.
std::shared_ptr<Plugin> make_updater_plugin();

}  // namespace orm::features
