// SPDX-License-Identifier: Apache-2.0
#include "runtime/plugin/invocation.hpp"

#include <charconv>
#include <mutex>

#include "base/json_decode.hpp"
#include "runtime/plugin/channel.hpp"
#include "runtime/plugin/command_args.hpp"

namespace orm {

namespace {

// Carries one page call from its body to its single answer. InvokeBody holds parsed JSON, JSON
// text whose parsing is put off, or raw bytes; Invocation reads arguments from it through
// CommandArgs and passes the first answer to the responder. Copies of an Invocation share one
// state, which is what makes a single answer hold across them. The function below supplies one
// parsed "{}" document, shared by the bodies that have none of their own.
std::shared_ptr<const json::Document> empty_object() {
    static const std::shared_ptr<const json::Document> document =
        std::make_shared<json::Document>(std::move(json::Document::parse("{}")).value());
    return document;
}

}  // namespace

InvokeBody::InvokeBody() : document_(empty_object()), root_(&document_->value()) {}

Result<InvokeBody> InvokeBody::parse_json(std::string_view text) {
    ORM_TRY(auto document, json::Document::parse(text));
    InvokeBody body;
    body.document_ = std::make_shared<json::Document>(std::move(document));
    // root_ points into the document that document_ owns, so both must change together; otherwise
    // root_ would still refer to the shared empty object.
    body.root_ = &body.document_->value();
    return body;
}

// Holds the raw text until the first root() call, and the parsed document from then on.
struct InvokeBody::Deferred {
    std::string text;
    std::once_flag parsed;
    std::shared_ptr<const json::Document> document;
};

// The text is not checked here. If it does not parse, that shows only later, as a null root.
InvokeBody InvokeBody::deferred(std::string valid_json) {
    InvokeBody body;
    body.deferred_ = std::make_shared<Deferred>();
    body.deferred_->text = std::move(valid_json);
    return body;
}

json::Node InvokeBody::root() const {
    if (!deferred_) return document_->root().inner(*root_);
    // Copies of a body share one parse, whichever thread asks first.
    Deferred& d = *deferred_;
    std::call_once(d.parsed, [&d] {
        // root() returns a plain node and cannot report an error, so unparsable text becomes JSON
        // null and `document` is set either way.
        auto document = json::Document::parse(d.text);
        d.document = document ? std::make_shared<const json::Document>(std::move(*document))
                              : std::make_shared<const json::Document>(
                                    std::move(json::Document::parse("null")).value());
        // Swapping with a temporary frees the text's buffer, which clear() need not do.
        std::string().swap(d.text);
    });
    return d.document->root();
}

// document_ keeps the empty object, so root() still has a valid node to return for a bytes body.
InvokeBody InvokeBody::from_bytes(std::string bytes) {
    InvokeBody body;
    body.bytes_ = std::move(bytes);
    return body;
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

std::string bytes_payload_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

// from_chars accepts no "+", hence the manual skip, and it stops at the first non-digit, hence the
// check of `end`. "+7" gives 7, while "7x", "-1" and "4294967296" (one past the maximum) give
// nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Result<std::uint32_t> parse_channel_id(std::string_view value) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!value.starts_with(prefix)) return fail(std::string(invalid_channel_string_message));
    const auto id = parse_u32(value.substr(prefix.size()));
    if (!id) return fail(std::string(invalid_channel_id_message));
    return *id;
}

Invocation::Invocation(Details details, InvokeResponder responder)
    : state_(std::make_shared<State>()) {
    state_->details = std::move(details);
    state_->responder = std::move(responder);
}

std::string InvokeResponse::write(const json::Value& value) {
    return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

InvokeResponse InvokeResponse::error_message(std::string_view message) {
    return error(json::Value(std::string(message)));
}

void Channel::send(const json::Value& message) {
    send_json_text(message.dump());
}

commands::CommandArgs Invocation::args() const {
    return commands::CommandArgs(command(), body());
}

void Invocation::answer(InvokeResponse response) {
    // The atomic exchange picks one winner even when threads race, and only the winner touches the
    // responder.
    if (state_->answered.exchange(true)) return;
    // Moving the responder into a local releases what it captured when this call returns, not when
    // the last copy of the invocation goes away.
    auto responder = std::move(state_->responder);
    responder(std::move(response));
}

Result<Channel> Invocation::channel_arg(std::string_view key) const {
    ORM_TRY(auto text, arg<std::string>(key));
    auto id = parse_channel_id(text);
    // A missing or non-string argument has already returned its own message above; a malformed
    // channel string is put into the same "invalid args" wording here.
    if (!id) return fail(invalid_args_message(key, command(), id.error()));
    return state_->details.channels(*id);
}

}  // namespace orm
