// SPDX-License-Identifier: Apache-2.0
#include "host/events/core/event_commands.hpp"

namespace orm::events {

using commands::CommandArgs;

Result<ListenArgs> ListenArgs::read(const CommandArgs& args) {
    auto event = args.required<EventName>("event");
    if (!event) return fail(std::move(event).error());
    auto target = args.required<EventTarget>("target");
    if (!target) return fail(std::move(target).error());
    auto handler = args.required<CallbackId>("handler");
    if (!handler) return fail(std::move(handler).error());
    return ListenArgs{std::move(*event), std::move(*target), *handler};
}

Result<UnlistenArgs> UnlistenArgs::read(const CommandArgs& args) {
    auto event = args.required<EventName>("event");
    if (!event) return fail(std::move(event).error());
    auto id = args.required<EventId>("eventId");
    if (!id) return fail(std::move(id).error());
    return UnlistenArgs{std::move(*event), *id};
}

Result<EventPayload> EventPayload::read(const CommandArgs& args) {
    auto node = args.optional<json::Node>("payload");
    if (!node) return fail(std::move(node).error());
    EventPayload payload;
    payload.node_ = std::move(*node);
    return payload;
}

const json::Value& EventPayload::value() const {
    static const json::Value null;
    return node_ ? node_->value() : null;
}

Result<EmitArgs> EmitArgs::read(const CommandArgs& args) {
    auto event = args.required<EventName>("event");
    if (!event) return fail(std::move(event).error());
    auto payload = EventPayload::read(args);
    if (!payload) return fail(std::move(payload).error());
    return EmitArgs{std::move(*event), std::move(*payload)};
}

Result<EmitToArgs> EmitToArgs::read(const CommandArgs& args) {
    auto target = args.required<EventTarget>("target");
    if (!target) return fail(std::move(target).error());
    auto event = args.required<EventName>("event");
    if (!event) return fail(std::move(event).error());
    auto payload = EventPayload::read(args);
    if (!payload) return fail(std::move(payload).error());
    return EmitToArgs{std::move(*target), std::move(*event), std::move(*payload)};
}

std::optional<commands::CommandResult> run_event_command(EventSystem& events,
                                                         const CommandArgs& args,
                                                         std::string_view webview_label) {
    const std::string_view command = args.command();
    if (command == "listen") {
        auto a = ListenArgs::read(args);
        if (!a) return fail(std::move(a).error());
        auto id = events.listen_page(webview_label, a->event, a->target, a->handler);
        if (!id) return fail(std::move(id).error());
        return json::Value(*id);
    }
    if (command == "unlisten") {
        auto a = UnlistenArgs::read(args);
        if (!a) return fail(std::move(a).error());
        events.unlisten_page(a->event, a->event_id);
        return json::Value();
    }
    if (command == "emit") {
        auto a = EmitArgs::read(args);
        if (!a) return fail(std::move(a).error());
        events.deliver(a->event, a->payload.value(), EventFilter::all());
        return json::Value();
    }
    if (command == "emit_to") {
        auto a = EmitToArgs::read(args);
        if (!a) return fail(std::move(a).error());
        events.deliver(a->event, a->payload.value(), EventFilter::for_target(a->target));
        return json::Value();
    }
    return std::nullopt;
}

}  // namespace orm::events
