#pragma once

#include <memory>

#include "app/core/plugin/plugin.hpp"

namespace orm::features {

// The "deep-link" feature.
std::shared_ptr<Plugin> make_deep_link_plugin();

}  // namespace orm::features
