// SPDX-License-Identifier: Apache-2.0
#include "host/commands/command_plugin.hpp"

#include <exception>

#include "host/worker_pool.hpp"

namespace orm::host {

namespace {

void run_guarded(const std::function<void(Invocation&)>& run, Invocation& invocation) {
    try {
        run(invocation);
    } catch (const std::exception& e) {
        invocation.reject(std::string(e.what()));
    } catch (...) {
        invocation.reject(std::string("command failed"));
    }
}

}  // namespace

bool CommandPlugin::handle_command(Invocation& invocation) {
    const auto it = commands_.find(invocation.command());
    if (it == commands_.end()) return false;
    if (it->second.run_on == RunOn::Main) {
        run_guarded(it->second.run, invocation);
    } else {
        run_in_background(invocation.full_command(), [run = it->second.run, invocation]() mutable {
            run_guarded(run, invocation);
        });
    }
    return true;
}

}  // namespace orm::host
