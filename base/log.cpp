// SPDX-License-Identifier: Apache-2.0
#include "base/log.hpp"

#include <mutex>

namespace orm::log {

namespace {
// Passes each record to one replaceable sink while holding the mutex, so a sink must not call
// write or set_sink itself.
std::mutex sink_mutex;
Sink& sink() {
    static Sink installed;
    return installed;
}
}  // namespace

void set_sink(Sink s) {
    std::lock_guard lock(sink_mutex);
    sink() = std::move(s);
}

void write(Level level, std::string_view message) {
    std::lock_guard lock(sink_mutex);
    if (sink()) sink()(level, message);
}

}  // namespace orm::log
