// SPDX-License-Identifier: Apache-2.0
#pragma once
// Keyed command arguments read from an invoke body, failing with the bridge's binding texts:
//   "command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: {reason}"
//   "command {command} expected a value for key {key} but the IPC call used a bytes payload"
// `command` is the short command name ("listen"), as the feature knows it.

#include <optional>
#include <string>
#include <string_view>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "runtime/plugin/invoke_body.hpp"

namespace orm::commands {

// The answer of one command: a JSON value, or the message string the page's promise rejects with.
using CommandResult = Result<json::Value>;

class CommandArgs {
  public:
    // The body must outlive this reader. A JSON body that is not an object has no keys.
    CommandArgs(std::string_view command, const json::Node& body)
        : command_(command), body_(body) {}
    CommandArgs(std::string_view command, const json::Value& body)
        : command_(command), body_(json::Node(body)) {}
    // A bytes body answers every key with the bytes-payload message.
    CommandArgs(std::string_view command, const InvokeBody& body)
        : command_(command), body_(body.root()), bytes_(body.is_bytes()) {}

    template <class T>
    Result<T> required(std::string_view key) const {
        ORM_TRY(auto node, member(key));
        if (!node) return fail(missing_key_message(command_, key));
        return wrap<T>(key, json::decode<T>(*node));
    }

    // A missing key and JSON null both mean "not given".
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        ORM_TRY(auto node, member(key));
        if (!node) return std::optional<T>{};
        return wrap<std::optional<T>>(key, json::decode<std::optional<T>>(*node));
    }

    const std::string& command() const { return command_; }

  private:
    Result<std::optional<json::Node>> member(std::string_view key) const {
        if (bytes_) return fail(bytes_payload_message(command_, key));
        return body_.member(key);
    }

    template <class T>
    Result<T> wrap(std::string_view key, Result<T> decoded) const {
        if (!decoded) return fail(invalid_args_message(key, command_, decoded.error()));
        return decoded;
    }

    std::string command_;
    json::Node body_;
    bool bytes_ = false;
};

}  // namespace orm::commands
