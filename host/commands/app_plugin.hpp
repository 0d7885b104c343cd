// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "app" command family: the application's name, version, identifier and bundle kind, and
// page channels for application-level events.

#include <memory>

#include "runtime/context/build_context.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_app_plugin(const BuildContext& context);

}  // namespace orm::host
