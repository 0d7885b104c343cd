// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "resources" command family: a page releasing a native object held for it.

#include <memory>

#include "runtime/plugin/plugin.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_resources_plugin(ResourceTables& resources);

}  // namespace orm::host
