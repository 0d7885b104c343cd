// SPDX-License-Identifier: Apache-2.0
#include "host/commands/event_plugin.hpp"

#include "host/commands/command_plugin.hpp"
#include "host/events/core/event_commands.hpp"
#include "host/events/core/page_scripts.hpp"

namespace orm::host {

std::shared_ptr<Plugin> make_event_plugin(events::EventSystem& events) {
    events::EventSystem* event_system = &events;
    // Event commands run on the main thread, so page deliveries keep the order of emission.
    return std::make_shared<CommandPlugin>(
        "event",
        table_of({"listen", "unlisten", "emit", "emit_to"}, RunOn::Main,
                 [event_system](Invocation& call) {
                     return events::run_event_command(*event_system, call.args(),
                                                      call.webview_label());
                 }),
        std::vector<std::string>{std::string(events::event_plugin_script())});
}

}  // namespace orm::host
