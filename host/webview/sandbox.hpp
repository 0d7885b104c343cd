// SPDX-License-Identifier: Apache-2.0
#pragma once
// The engine's web-process sandbox, switched on for every web context the host makes.

#include "base/platform/sandbox_probe.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace orm::host {

// The programs the probe runs. Test and benchmark builds point it at others (a bwrap that is
// missing or fails) before the first web context.
sandbox::Programs sandbox_programs();
void use_sandbox_programs(sandbox::Programs programs);

// Starts finding out, on a thread of its own, whether the sandbox can run here, so that the answer
// is ready when the first web context is made. Once a process; later calls do nothing.
void start_sandbox_probe();

// Turns the sandbox on for a context that has not started a process yet, unless it cannot run
// on this machine: then the context runs without it and the warning is printed, once a process.
void confine_web_processes(WebKitWebContext* context);

}  // namespace orm::host
