// SPDX-License-Identifier: Apache-2.0
#pragma once
// SIGTERM, SIGINT and SIGHUP mean the session is ending: the windows close at once without
// asking their pages, and the program ends as after its last window.

#include <functional>

namespace orm::host {

class Host;

// Main thread, once the main loop is about to run; `quit` ends the loop when no window is open.
void close_windows_on_session_end(Host& host, std::function<void()> quit);

}  // namespace orm::host
