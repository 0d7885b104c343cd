// SPDX-License-Identifier: Apache-2.0
#include "base/timeline.hpp"

#include <atomic>

namespace orm::timeline {

namespace {
// Holds the process-wide recorder in an atomic, so set_recorder may replace it, or clear it with
// null, while other threads call mark.
std::atomic<Recorder> installed{nullptr};
}  // namespace

void set_recorder(Recorder recorder) noexcept {
    installed.store(recorder, std::memory_order_release);
}

void mark(const char* point) noexcept {
    if (Recorder recorder = installed.load(std::memory_order_acquire)) recorder(point);
}

}  // namespace orm::timeline
