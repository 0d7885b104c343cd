// SPDX-License-Identifier: Apache-2.0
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

#include "base/header_list.hpp"
#include "base/json_fwd.hpp"
#include "base/result.hpp"
#include "base/url/url.hpp"
#include "runtime/permissions/caller_origin.hpp"
#include "runtime/permissions/command_grant.hpp"
#include "runtime/plugin/invoke_body.hpp"

namespace orm {

namespace commands {
class CommandArgs;
}

struct InvokeRequest {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string url;                    // the calling page's origin or URL
    std::shared_ptr<const Url> caller;  // `url` parsed, when the transport already did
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
    static std::string write(const json::Value& value);
    static InvokeResponse json(const json::Value& value) { return {Kind::Json, write(value)}; }
    static InvokeResponse json_text(std::string text) { return {Kind::Json, std::move(text)}; }
    static InvokeResponse bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
    static InvokeResponse error(const json::Value& value) { return {Kind::Error, write(value)}; }
    // The message as a JSON string.
    static InvokeResponse error_message(std::string_view message);
};

using InvokeResponder = std::function<void(InvokeResponse)>;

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
        std::string page_origin;  // window_origin_of(request_url), what queued data is bound to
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
    const std::string& page_origin() const { return state_->details.page_origin; }
    const std::vector<CommandGrant>& grants() const { return state_->details.grants; }
    const InvokeBody& body() const { return state_->details.body; }
    InvokeBody& body() { return state_->details.body; }
    const HeaderList& headers() const { return state_->details.headers; }

    // Arguments by key, with the binding messages pages get. Reading one needs
    // runtime/plugin/command_args.hpp, which brings the decoding.
    commands::CommandArgs args() const;
    template <class T>
    Result<T> arg(std::string_view key) const {
        return ArgsFor<T>(command(), body()).template required<T>(key);
    }
    // Absent or null give nullopt.
    template <class T>
    Result<std::optional<T>> optional_arg(std::string_view key) const {
        return ArgsFor<T>(command(), body()).template optional<T>(key);
    }
    // A channel argument: the string "__CHANNEL__:<id>".
    Result<Channel> channel_arg(std::string_view key) const;

    void resolve(const json::Value& value) { answer(InvokeResponse::json(value)); }
    void resolve_json_text(std::string text) { answer(InvokeResponse::json_text(std::move(text))); }
    void resolve_bytes(std::string bytes) { answer(InvokeResponse::bytes(std::move(bytes))); }
    void reject_value(const json::Value& value) { answer(InvokeResponse::error(value)); }
    void reject(std::string_view message) { answer(InvokeResponse::error_message(message)); }
    void answer(InvokeResponse response);
    bool answered() const { return state_->answered.load(); }

  private:
    // The argument reader, named through T so that it need only be complete where a command
    // reads an argument.
    template <class T, class Reader>
    struct Through {
        using type = Reader;
    };
    template <class T>
    using ArgsFor = typename Through<T, commands::CommandArgs>::type;

    struct State {
        Details details;
        InvokeResponder responder;
        std::atomic<bool> answered{false};
    };

    std::shared_ptr<State> state_;
};

}  // namespace orm
