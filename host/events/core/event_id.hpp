// SPDX-License-Identifier: Apache-2.0
#pragma once
// Event ids: one process-wide counter shared by native and page listeners, so an id names one
// listener for the life of the process.

#include <cstdint>

namespace orm::events {

using EventId = std::uint32_t;
// A page callback id (chosen by the page, meaningful only inside it).
using CallbackId = std::uint32_t;

EventId next_event_id();

}  // namespace orm::events
