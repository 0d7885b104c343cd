// SPDX-License-Identifier: Apache-2.0
#include "host/webview/sandbox.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/timeline.hpp"

namespace orm::host {

namespace {

using Refusal = std::optional<std::string>;

sandbox::Programs& programs() {
    static sandbox::Programs configured{ORMENTAPLAN_SANDBOX_BWRAP, ORMENTAPLAN_SANDBOX_DBUS_PROXY,
                                        ""};
    return configured;
}

struct Probe {
    std::once_flag started;
    std::future<Refusal> result;
};

Probe& probe() {
    static Probe state;
    return state;
}

// Found out once: every context of the process runs with the same engine on the same machine.
bool sandbox_can_run() {
    static const bool can_run = [] {
        start_sandbox_probe();
        const Refusal refusal = probe().result.get();
        timeline::mark("sandbox probe");
        if (refusal) std::fprintf(stderr, "%s\n", sandbox::unconfined_warning(*refusal).c_str());
        return !refusal;
    }();
    return can_run;
}

}  // namespace

sandbox::Programs sandbox_programs() {
    return programs();
}

void use_sandbox_programs(sandbox::Programs replacement) {
    programs() = std::move(replacement);
}

void start_sandbox_probe() {
    std::call_once(probe().started, [] {
        // Copied here, before other threads may change the environment.
        auto environment = sandbox::current_environment();
        // The folder the engine takes for its proxy's sockets.
        programs().runtime_dir = g_get_user_runtime_dir();
        std::promise<Refusal> promise;
        probe().result = promise.get_future();
        try {
            // Detached, so that a start-up that fails meanwhile ends without waiting for bwrap.
            std::thread([promise = std::move(promise), which = programs(),
                         environment = std::move(environment)]() mutable {
                promise.set_value(sandbox::refusal(which, environment));
            }).detach();
        } catch (const std::system_error&) {
            std::promise<Refusal> here;
            probe().result = here.get_future();
            here.set_value(sandbox::refusal(programs(), sandbox::current_environment()));
        }
    });
}

void confine_web_processes(WebKitWebContext* context) {
    // No paths are added: the engine shows its sandbox the folders on LD_LIBRARY_PATH, which in
    // a bundle hold its web process, libraries and modules.
    if (sandbox_can_run()) webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace orm::host
