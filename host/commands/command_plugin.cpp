// SPDX-License-Identifier: Apache-2.0
#include "host/commands/command_plugin.hpp"

#include <exception>

#include "host/worker_pool.hpp"
#include "runtime/permissions/authorize.hpp"

namespace orm::host {

namespace {

// Looks a command up by its short name and runs the handler either on the calling thread or
// through run_in_background, as the entry's RunOn says. Both routes go through run_guarded, so an
// exception from a handler rejects the call instead of escaping. Tables built by table_of wrap one
// shared function, whose result answer_result turns into a rejection or a JSON answer.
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
        // The lambda owns copies of the handler and the invocation because handle_command returns
        // without waiting for it.
        run_in_background(invocation.full_command(), [run = it->second.run, invocation]() mutable {
            run_guarded(run, invocation);
        });
    }
    return true;
}

std::vector<std::string> CommandPlugin::command_names() const {
    std::vector<std::string> names;
    names.reserve(commands_.size());
    for (const auto& [name, entry] : commands_) names.push_back(name);
    return names;
}

void answer_result(Invocation& call, std::optional<commands::CommandResult> result) {
    // Two layers are unwrapped in order: an empty optional is an unknown command, an engaged one
    // may still hold an error.
    if (!result) return call.reject(command_not_found(call.command()));
    if (!*result) return call.reject(result->error());
    call.resolve_json_text(InvokeResponse::write(result->value()));
}

CommandTable table_of(std::initializer_list<std::string_view> names, RunOn run_on,
                      std::function<std::optional<commands::CommandResult>(Invocation&)> run) {
    CommandTable table;
    for (const auto name : names) {
        table[std::string(name)] = {run_on,
                                    [run](Invocation& call) { answer_result(call, run(call)); }};
    }
    return table;
}

}  // namespace orm::host
