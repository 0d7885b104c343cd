#pragma once
// Keyed command arguments read from a JSON body, failing with the texts pages see:
//   "command {command} missing required key {key}"
//   "invalid args `{key}` for command `{command}`: {reason}"
// `command` is the short command name ("listen"), as the feature knows it.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace orm::commands {

std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view reason);

// The answer of one command: a JSON value, or the message string the page's promise rejects with.
using CommandResult = Result<json::Value>;

class CommandArgs {
  public:
    // `body` must outlive this reader. A body that is not an object has no keys.
    CommandArgs(std::string_view command, const json::Node& body)
        : command_(command), body_(body) {}
    CommandArgs(std::string_view command, const json::Value& body)
        : command_(command), body_(body) {}

    template <class T>
    Result<T> required(std::string_view key) const {
        auto node = body_.member(key);
        if (!node) return fail(missing_key_message(command_, key));
        return wrap<T>(key, json::decode<T>(*node));
    }

    // A missing key and JSON null both mean "not given".
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        auto node = body_.member(key);
        if (!node) return std::optional<T>{};
        return wrap<std::optional<T>>(key, json::decode<std::optional<T>>(*node));
    }

    std::string_view command() const { return command_; }

  private:
    template <class T>
    Result<T> wrap(std::string_view key, Result<T> decoded) const {
        if (!decoded) return fail(invalid_args_message(key, command_, decoded.error()));
        return decoded;
    }

    std::string command_;
    json::Node body_;
};

}  // namespace orm::commands
