// SPDX-License-Identifier: Apache-2.0
#pragma once
// Event names: Unicode letters and digits, "-", "/", ":" and "_" only (the empty name passes).
// The rule also keeps a name safe inside a quoted string of the delivery script.

#include <string>
#include <string_view>

#include "base/json_fwd.hpp"
#include "base/result.hpp"

namespace orm::events {

// What a page sees when one of its event commands names an invalid event.
inline constexpr std::string_view invalid_event_name_message =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`";

// What native code gets for emitting an invalid name: a programming error, never page input.
std::string illegal_native_event_name_message(std::string_view name);

bool is_valid_event_name(std::string_view name);

class EventName {
  public:
    // Fails with `invalid_event_name_message`.
    static Result<EventName> parse(std::string_view name);
    // Fails with `illegal_native_event_name_message(name)`.
    static Result<EventName> for_native(std::string_view name);
    // A JSON string that is a valid name.
    static Result<EventName> from_json(const json::Node& node);

    const std::string& str() const { return name_; }
    friend bool operator==(const EventName&, const EventName&) = default;

  private:
    explicit EventName(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace orm::events
