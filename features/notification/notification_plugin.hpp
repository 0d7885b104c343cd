// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "runtime/plugin/plugin.hpp"

namespace orm::features {

// The "notification" feature.
std::shared_ptr<Plugin> make_notification_plugin();

}  // namespace orm::features
