#pragma once

#include <memory>

#include "app/plugin/plugin.hpp"

namespace orm::features {

// The "deep-link" feature.
std::shared_ptr<Plugin> make_deep_link_plugin();

}  // namespace orm::features
