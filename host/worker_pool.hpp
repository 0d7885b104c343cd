// SPDX-License-Identifier: Apache-2.0
#pragma once
// Background work: command bodies, transfers and D-Bus calls run here, never on the main loop.

#include <functional>
#include <string>

namespace orm::host {

// Queues `task` on the shared worker pool. Tasks must not touch widgets; they reach the main
// thread through post_to_main. A task that throws is named in a warning on standard error
// (`name` is the command or job it runs) and the pool carries on.
void run_in_background(std::string name, std::function<void()> task);

}  // namespace orm::host
