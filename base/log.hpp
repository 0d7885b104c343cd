// SPDX-License-Identifier: Apache-2.0
#pragma once
// The levelled logging facade. The program installs no sink, so records are dropped; a sink
// can be installed for diagnosis or by tests.

#include <functional>
#include <string_view>

namespace orm::log {

enum class Level { Error, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level, std::string_view)>;

void set_sink(Sink sink);
void write(Level level, std::string_view message);
inline void warn(std::string_view message) {
    write(Level::Warn, message);
}
inline void debug(std::string_view message) {
    write(Level::Debug, message);
}

}  // namespace orm::log
