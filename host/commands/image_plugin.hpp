// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "image" command family: RGBA images held as resources of the calling web view.

#include <memory>

#include "runtime/plugin/plugin.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_image_plugin(ResourceTables& resources);

}  // namespace orm::host
