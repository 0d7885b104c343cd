// SPDX-License-Identifier: Apache-2.0
#pragma once
// The event family's commands (`plugin:event|listen`, `unlisten`, `emit`, `emit_to`): their
// arguments as read from the invoke body, and running them for a calling web view.

#include <optional>
#include <string_view>

#include "base/json_decode.hpp"
#include "host/events/core/event_system.hpp"
#include "runtime/plugin/command_args.hpp"

namespace orm::events {

struct ListenArgs {
    EventName event;
    EventTarget target;
    CallbackId handler;
    static Result<ListenArgs> read(const commands::CommandArgs& args);
};

struct UnlistenArgs {
    EventName event;
    EventId event_id;
    static Result<UnlistenArgs> read(const commands::CommandArgs& args);
};

// The payload of an emission, read where it lies in the invoke body (which must outlive it):
// page payloads are passed on, never copied.
class EventPayload {
  public:
    static Result<EventPayload> read(const commands::CommandArgs& args);
    // Null when not given.
    const json::Value& value() const;

  private:
    std::optional<json::Node> node_;
};

struct EmitArgs {
    EventName event;
    EventPayload payload;
    static Result<EmitArgs> read(const commands::CommandArgs& args);
};

struct EmitToArgs {
    EventTarget target;
    EventName event;
    EventPayload payload;
    static Result<EmitToArgs> read(const commands::CommandArgs& args);
};

// Runs the command of `args` for a page in `webview_label`: the event id for `listen`, null
// for the others, or the message. nullopt when the family has no such command.
std::optional<commands::CommandResult> run_event_command(EventSystem& events,
                                                         const commands::CommandArgs& args,
                                                         std::string_view webview_label);

}  // namespace orm::events
