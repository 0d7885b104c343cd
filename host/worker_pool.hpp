#pragma once
// Background work: command bodies, transfers and D-Bus calls run here, never on the main loop.

#include <functional>

namespace orm::host {

// Queues `task` on the shared worker pool. Tasks must not touch widgets; they reach the main
// thread through post_to_main.
void run_in_background(std::function<void()> task);

}  // namespace orm::host
