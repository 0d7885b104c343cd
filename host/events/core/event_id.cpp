// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/event_id.hpp"

#include <atomic>

namespace orm::events {

// Hands out ids from one atomic counter starting at 0; relaxed order suffices because only
// uniqueness matters.
EventId next_event_id() {
    static std::atomic<EventId> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orm::events
