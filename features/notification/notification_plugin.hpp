#pragma once

#include <memory>

#include "app/core/plugin/plugin.hpp"

namespace orm::features {

// The "notification" feature.
std::shared_ptr<Plugin> make_notification_plugin();

}  // namespace orm::features
