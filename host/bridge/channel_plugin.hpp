#pragma once

#include <memory>

#include "app/core/plugin/plugin.hpp"
#include "host/bridge/core/delivery.hpp"

namespace orm::host {

// "__SHELL_CHANNEL__": hands queued bodies to the page they were queued for.
std::shared_ptr<Plugin> make_channel_plugin(std::shared_ptr<ChannelDataQueue> queue);

}  // namespace orm::host
