// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "path" command family: the user's and the application's folders, and path text rules.

#include <memory>

#include "runtime/context/build_context.hpp"
#include "runtime/context/environment.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_path_plugin(const BuildContext& context,
                                         const EnvironmentSnapshot& environment);

}  // namespace orm::host
