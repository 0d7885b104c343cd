// SPDX-License-Identifier: Apache-2.0
#pragma once
// The arguments of one invocation, and the texts pages get when binding them fails.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.hpp"
#include "base/result.hpp"

namespace orm {

// The arguments: JSON, or raw bytes for binary payloads.
class InvokeBody {
  public:
    InvokeBody();  // the empty object
    static Result<InvokeBody> parse_json(std::string_view text);
    static InvokeBody from_bytes(std::string bytes);
    // JSON text already known to be valid, parsed when a command first reads its arguments.
    static InvokeBody deferred(std::string valid_json);

    bool is_bytes() const { return bytes_.has_value(); }
    const std::string& bytes() const { return *bytes_; }
    std::string& bytes() { return *bytes_; }
    json::Node root() const;

  private:
    struct Deferred;

    std::shared_ptr<Deferred> deferred_;
    std::shared_ptr<const json::Document> document_;
    const json::Value* root_ = nullptr;
    std::optional<std::string> bytes_;
};

// Argument-binding messages pages receive.
std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view reason);
std::string bytes_payload_message(std::string_view command, std::string_view key);

}  // namespace orm
