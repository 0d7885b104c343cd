// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "event" command family: page listeners and page-raised events.

#include <memory>

#include "host/events/core/event_system.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_event_plugin(events::EventSystem& events);

}  // namespace orm::host
