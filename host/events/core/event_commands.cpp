// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/event_commands.hpp"

namespace orm::events {

using commands::CommandArgs;

// Arguments are read in this order and the first one missing or malformed ends the reading, so the
// error names just that one. No listener exists yet at that point.
Result<ListenArgs> ListenArgs::read(const CommandArgs& args) {
    ORM_TRY(auto event, args.required<EventName>("event"));
    ORM_TRY(auto target, args.required<EventTarget>("target"));
    ORM_TRY(auto handler, args.required<CallbackId>("handler"));
    return ListenArgs{std::move(event), std::move(target), handler};
}

Result<UnlistenArgs> UnlistenArgs::read(const CommandArgs& args) {
    ORM_TRY(auto event, args.required<EventName>("event"));
    ORM_TRY(auto id, args.required<EventId>("eventId"));
    return UnlistenArgs{std::move(event), id};
}

// A payload is optional, so leaving it out is no error; node_ then stays empty and value()
// supplies null.
Result<EventPayload> EventPayload::read(const CommandArgs& args) {
    ORM_TRY(auto node, args.optional<json::Node>("payload"));
    EventPayload payload;
    payload.node_ = std::move(node);
    return payload;
}

// The reference points into this object or to the shared static null, so the payload must outlive
// its use.
const json::Value& EventPayload::value() const {
    static const json::Value null;
    return node_ ? node_->value() : null;
}

Result<EmitArgs> EmitArgs::read(const CommandArgs& args) {
    ORM_TRY(auto event, args.required<EventName>("event"));
    ORM_TRY(auto payload, EventPayload::read(args));
    return EmitArgs{std::move(event), std::move(payload)};
}

Result<EmitToArgs> EmitToArgs::read(const CommandArgs& args) {
    ORM_TRY(auto target, args.required<EventTarget>("target"));
    ORM_TRY(auto event, args.required<EventName>("event"));
    ORM_TRY(auto payload, EventPayload::read(args));
    return EmitToArgs{std::move(target), std::move(event), std::move(payload)};
}

// Returns nullopt for a command of another name, so the caller can tell "not mine" from a failure,
// which comes back as an error inside the optional.
std::optional<commands::CommandResult> run_event_command(EventSystem& events,
                                                         const CommandArgs& args,
                                                         std::string_view webview_label) {
    const std::string_view command = args.command();
    if (command == "listen") {
        ORM_TRY(auto a, ListenArgs::read(args));
        ORM_TRY(auto id, events.listen_page(webview_label, a.event, a.target, a.handler));
        // The page keeps this id and sends it back as `eventId` to unlisten.
        return json::Value(id);
    }
    if (command == "unlisten") {
        ORM_TRY(auto a, UnlistenArgs::read(args));
        events.unlisten_page(a.event, a.event_id);
        return json::Value();
    }
    if (command == "emit") {
        ORM_TRY(auto a, EmitArgs::read(args));
        // The emit command has no target, so the filter lets every listener of the event through;
        // emit_to differs just in its filter.
        events.deliver(a.event, a.payload.value(), EventFilter::all());
        return json::Value();
    }
    if (command == "emit_to") {
        ORM_TRY(auto a, EmitToArgs::read(args));
        events.deliver(a.event, a.payload.value(), EventFilter::for_target(a.target));
        return json::Value();
    }
    return std::nullopt;
}

}  // namespace orm::events
