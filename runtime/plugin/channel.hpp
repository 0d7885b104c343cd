// SPDX-License-Identifier: Apache-2.0
#pragma once
// Native-to-page message streams: a page hands over a callback id, native code sends ordered
// messages to it, and dropping the last copy of the channel tells the page it ended.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json_fwd.hpp"

namespace orm {

class ChannelSink {
  public:
    virtual ~ChannelSink() = default;
    // `index` is set for page-provided channels and absent for response channels.
    virtual void send(std::uint32_t callback, std::optional<std::uint32_t> index, bool is_bytes,
                      std::string data) = 0;
    virtual void end(std::uint32_t callback, std::uint32_t message_count) = 0;
    // Off the main thread: returns once the page has had every message sent so far.
    virtual void flush() {}
};

class Channel {
  public:
    Channel(std::uint32_t callback, std::shared_ptr<ChannelSink> sink)
        : state_(std::make_shared<State>(callback, std::move(sink))) {}

    std::uint32_t id() const { return state_->callback; }
    void send(const json::Value& message);
    void send_json_text(std::string json) {
        state_->sink->send(state_->callback, state_->next_index++, false, std::move(json));
    }
    void send_bytes(std::string bytes) {
        state_->sink->send(state_->callback, state_->next_index++, true, std::move(bytes));
    }
    // Before answering the call that streamed the messages, so the page has them all first.
    void flush() { state_->sink->flush(); }

  private:
    struct State {
        State(std::uint32_t c, std::shared_ptr<ChannelSink> s) : callback(c), sink(std::move(s)) {}
        ~State() { sink->end(callback, next_index.load()); }
        std::uint32_t callback;
        std::shared_ptr<ChannelSink> sink;
        std::atomic<std::uint32_t> next_index{0};
    };
    std::shared_ptr<State> state_;
};

}  // namespace orm
