// SPDX-License-Identifier: Apache-2.0
#pragma once
// Native answers and channel messages reach pages as evaluated scripts. Small bodies go inline;
// larger ones wait in a queue that the page drains with the channel-data fetch command.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/plugin/invocation.hpp"

namespace orm {

inline constexpr std::size_t inline_json_limit = 8192;   // channel messages below this go inline
inline constexpr std::size_t inline_bytes_limit = 1024;  // raw bytes below this go inline
inline constexpr std::size_t json_parse_threshold =
    10240;  // longer JSON is embedded via JSON.parse
inline constexpr std::string_view channel_id_header = "Shell-Channel-Id";
inline constexpr std::string_view missing_channel_id_message = "missing channel id header";
inline constexpr std::string_view data_not_found_message = "data not found";

// A JavaScript value for a JSON text: the text itself, or JSON.parse('...') for long objects
// and arrays, which the engine parses much faster than a literal, and for any text that may
// hold a "__proto__" key.
std::string js_value_for_json(std::string_view json);
// Whether the text may hold a "__proto__" key: in an object literal that key sets the prototype
// instead of making a member, so such a text must not be written as a literal.
bool json_may_name_proto(std::string_view json);
// JSON.parse('...') of the text, every backslash and apostrophe escaped.
std::string js_json_parse(std::string_view json);
// "[1,2,3]" for raw bytes.
std::string js_byte_array(std::string_view bytes);
std::string run_callback_script(std::uint32_t callback, std::string_view js_value);

// Bodies waiting for the page to fetch them. Each entry belongs to the web view and page
// origin it was queued for, and only a fetch from there takes it.
class ChannelDataQueue {
  public:
    struct Entry {
        std::string webview_label;
        std::string origin;
        bool is_bytes = false;
        std::string data;
    };
    std::uint32_t push(Entry entry);
    std::optional<Entry> take(std::uint32_t id, std::string_view webview_label,
                              std::string_view origin);
    std::size_t size() const;

  private:
    std::atomic<std::uint32_t> next_id_{0};
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Entry> entries_;
};

// Builds the script for one channel message. `index` is set for page-provided channels.
std::string channel_message_script(std::uint32_t callback, std::optional<std::uint32_t> index,
                                   bool is_bytes, std::string data, ChannelDataQueue& queue,
                                   std::string_view webview_label, std::string_view origin);
std::string channel_end_script(std::uint32_t callback, std::uint32_t message_count);

// The script that answers a posted-message (Transport B) invocation.
struct PostedDelivery {
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    bool channels_allowed = true;  // false for the fetch command and when the scheme is blocked
};
std::string posted_response_script(InvokeResponse response, const PostedDelivery& delivery,
                                   ChannelDataQueue& queue, std::string_view webview_label,
                                   std::string_view origin);

}  // namespace orm
