#pragma once
// The page bridge's message model: one invocation from a page, its arguments, and the one
// answer it gets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/permissions/caller_origin.hpp"
#include "app/permissions/command_grant.hpp"
#include "core/json_decode.hpp"
#include "core/result.hpp"
#include "host/scheme_types.hpp"

namespace orm {

// The arguments: JSON, or raw bytes for binary payloads.
class InvokeBody {
public:
    InvokeBody();  // the empty object
    static Result<InvokeBody> parse_json(std::string_view text);
    static InvokeBody from_json(const nlohmann::json& value);
    static InvokeBody from_bytes(std::string bytes);
    // A value inside an already parsed document (the payload of a posted message), kept
    // without copying it.
    static InvokeBody from_member(std::shared_ptr<const json::Document> document, const json::Value& member);

    bool is_bytes() const { return bytes_.has_value(); }
    const std::string& bytes() const { return *bytes_; }
    std::string& bytes() { return *bytes_; }
    json::Node root() const { return document_->root().inner(*root_); }

private:
    std::shared_ptr<const json::Document> document_;
    const json::Value* root_ = nullptr;
    std::optional<std::string> bytes_;
};

struct InvokeRequest {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string url;  // the calling page's origin or URL
    InvokeBody body;
    HeaderList headers;
    std::string invoke_key;
};

// Success with JSON text, success with raw bytes, or an error value as JSON text.
struct InvokeResponse {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    std::string data;

    // Text that is not UTF-8 (file names, say) is written with U+FFFD rather than failing.
    static std::string write(const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    static InvokeResponse json(const nlohmann::json& value) { return {Kind::Json, write(value)}; }
    static InvokeResponse json_text(std::string text) { return {Kind::Json, std::move(text)}; }
    static InvokeResponse bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
    static InvokeResponse error(const nlohmann::json& value) { return {Kind::Error, write(value)}; }
};

using InvokeResponder = std::function<void(InvokeResponse)>;

// Argument-binding messages pages receive.
std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason);
std::string bytes_payload_message(std::string_view command, std::string_view key);

// A page-provided channel: "__CHANNEL__:" + a callback id.
Result<std::uint32_t> parse_channel_id(std::string_view value);
inline constexpr std::string_view invalid_channel_string_message = "invalid channel string";
inline constexpr std::string_view invalid_channel_id_message = "invalid channel ID";

// Decimal unsigned 32-bit with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

class Channel;
using ChannelFactory = std::function<Channel(std::uint32_t callback_id)>;

// One call a plugin handles. Copies share the call; the first answer wins and later ones are
// dropped, so a command answers exactly once from whichever thread finishes it.
class Invocation {
public:
    struct Details {
        std::string full_command;
        std::string plugin;
        std::string command;
        std::string window_label;
        std::string webview_label;
        CallerOrigin origin = CallerOrigin::local();
        std::string request_url;  // the calling page's origin (scheme) or URL (posted message)
        std::vector<CommandGrant> grants;
        InvokeBody body;
        HeaderList headers;
        ChannelFactory channels;
    };

    Invocation(Details details, InvokeResponder responder);

    const std::string& full_command() const { return state_->details.full_command; }
    const std::string& plugin() const { return state_->details.plugin; }
    const std::string& command() const { return state_->details.command; }
    const std::string& window_label() const { return state_->details.window_label; }
    const std::string& webview_label() const { return state_->details.webview_label; }
    const CallerOrigin& origin() const { return state_->details.origin; }
    const std::string& request_url() const { return state_->details.request_url; }
    const std::vector<CommandGrant>& grants() const { return state_->details.grants; }
    const InvokeBody& body() const { return state_->details.body; }
    InvokeBody& body() { return state_->details.body; }
    const HeaderList& headers() const { return state_->details.headers; }

    // A required argument under `key` of the JSON body.
    template <class T>
    Result<T> arg(std::string_view key) const {
        auto node = member(key, true);
        if (!node) return fail(std::move(node).error());
        return bind<T>(**node, key);
    }
    // An optional argument: absent or null give nullopt.
    template <class T>
    Result<std::optional<T>> optional_arg(std::string_view key) const {
        auto node = member(key, false);
        if (!node) return fail(std::move(node).error());
        if (!*node || (*node)->value().is_null()) return std::optional<T>{};
        auto value = bind<T>(**node, key);
        if (!value) return fail(std::move(value).error());
        return std::optional<T>(std::move(*value));
    }
    // A channel argument: the string "__CHANNEL__:<id>".
    Result<Channel> channel_arg(std::string_view key) const;

    void resolve(const nlohmann::json& value) { answer(InvokeResponse::json(value)); }
    void resolve_json_text(std::string text) { answer(InvokeResponse::json_text(std::move(text))); }
    void resolve_bytes(std::string bytes) { answer(InvokeResponse::bytes(std::move(bytes))); }
    void reject_value(const nlohmann::json& value) { answer(InvokeResponse::error(value)); }
    void reject(std::string_view message) { answer(InvokeResponse::error(std::string(message))); }
    void answer(InvokeResponse response);
    bool answered() const { return state_->answered.load(); }

private:
    struct State {
        Details details;
        InvokeResponder responder;
        std::atomic<bool> answered{false};
    };

    Result<std::optional<json::Node>> member(std::string_view key, bool required) const;
    template <class T>
    Result<T> bind(const json::Node& node, std::string_view key) const {
        auto value = json::decode<T>(node);
        if (!value) return fail(invalid_args_message(key, command(), value.error()));
        return value;
    }

    std::shared_ptr<State> state_;
};

}  // namespace orm
