// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "host/bridge/core/delivery.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

// "__SHELL_CHANNEL__": hands queued bodies to the page they were queued for.
std::shared_ptr<Plugin> make_channel_plugin(std::shared_ptr<ChannelDataQueue> queue);

}  // namespace orm::host
