// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/core/delivery.hpp"

#include <charconv>

#include "runtime/permissions/authorize.hpp"

namespace orm {

namespace {

// Turns native answers and channel messages into JavaScript for a page to evaluate.
// channel_message_script either writes the body into a runCallback call or stores it in the
// ChannelDataQueue and writes a script that fetches it by id. posted_response_script chooses
// between that path and writing the body inline whatever its size. JSON text goes through
// js_value_for_json, which picks a literal or JSON.parse. The queue guards its entries with a
// mutex, so push and take may come from different threads.
constexpr std::size_t max_escaped_json = (std::size_t{1} << 30) - 2;

void append_number(std::string& out, std::uint32_t value) {
    // A 32-bit value has at most 10 digits, so the conversion cannot run out of room.
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Looks at the first byte only, so text that starts with white space counts as neither.
bool is_object_or_array(std::string_view json) {
    return !json.empty() && (json.front() == '{' || json.front() == '[');
}

// The answer goes to the same callback, in the same shape, as an inline message would, so the
// page's handler need not know which way a body came.
std::string fetch_script(std::uint32_t data_id, std::uint32_t callback,
                         std::optional<std::uint32_t> index) {
    std::string script;
    script.reserve(320);
    script += "window.__SHELL_INTERNALS__.invoke('";
    script += channel_fetch_command;
    script += "', null, { headers: { '";
    script += channel_id_header;
    script += "': '";
    append_number(script, data_id);
    script += "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(";
    append_number(script, callback);
    if (index) {
        script += ", { message: response, index: ";
        append_number(script, *index);
        script += " }";
    } else {
        script += ", response";
    }
    script += ")).catch(console.error)";
    return script;
}

}  // namespace

bool json_may_name_proto(std::string_view json) {
    if (json.find("\"__proto__\"") != std::string_view::npos) return true;
    // The key may also spell a letter as an escape: _ p r o t are 5f 70 72 6f 74.
    for (auto at = json.find("\\u00"); at != std::string_view::npos && at + 6 <= json.size();
         at = json.find("\\u00", at + 1)) {
        // The loop's at + 6 bound keeps both of these reads inside the text.
        const char high = json[at + 4];
        // Setting this bit lower-cases a hex letter and leaves digits as they are, so 5F matches
        // like 5f.
        const char low = static_cast<char>(json[at + 5] | 0x20);
        if ((high == '5' && low == 'f') || (high == '6' && low == 'f') ||
            (high == '7' && (low == '0' || low == '2' || low == '4'))) {
            // One escaped letter anywhere is enough, even inside a value; a false alarm merely
            // costs a JSON.parse.
            return true;
        }
    }
    return false;
}

std::string js_json_parse(std::string_view json) {
    std::size_t extra = 0;
    for (const char c : json) extra += (c == '\\' || c == '\'') ? 1 : 0;
    std::string out;
    // The wrapper takes 14 bytes, 12 before the text and 2 after, so 16 spare ones avoid a
    // reallocation.
    out.reserve(json.size() + extra + 16);
    out += "JSON.parse('";
    for (const char c : json) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += "')";
    return out;
}

std::string js_value_for_json(std::string_view json) {
    if (json_may_name_proto(json)) return js_json_parse(json);
    if (json.size() > json_parse_threshold && is_object_or_array(json)) {
        std::size_t extra = 0;
        for (const char c : json) extra += (c == '\\' || c == '\'') ? 1 : 0;
        if (json.size() + extra < max_escaped_json) return js_json_parse(json);
    }
    return std::string(json);
}

std::string js_byte_array(std::string_view bytes) {
    std::string out;
    // A byte takes at most three digits and a comma, and the brackets add two.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        // Without the cast a signed char holding 0xff would become 4294967295 instead of 255.
        append_number(out, static_cast<unsigned char>(bytes[i]));
    }
    out += ']';
    return out;
}

std::string run_callback_script(std::uint32_t callback, std::string_view js_value) {
    std::string script;
    script.reserve(js_value.size() + 64);
    script += "window.__SHELL_INTERNALS__.runCallback(";
    append_number(script, callback);
    script += ", ";
    script += js_value;
    script += ")";
    return script;
}

std::uint32_t ChannelDataQueue::push(Entry entry) {
    const std::uint32_t id = next_id_.fetch_add(1);
    std::lock_guard lock(mutex_);
    entries_.emplace(id, std::move(entry));
    return id;
}

std::optional<ChannelDataQueue::Entry> ChannelDataQueue::take(std::uint32_t id,
                                                              std::string_view webview_label,
                                                              std::string_view origin) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    // An entry of another web view or origin stays queued for its owner, and the caller cannot
    // tell it from an unknown id.
    if (it == entries_.end() || it->second.webview_label != webview_label ||
        it->second.origin != origin) {
        return std::nullopt;
    }
    Entry entry = std::move(it->second);
    entries_.erase(it);
    return entry;
}

std::size_t ChannelDataQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::string channel_message_script(std::uint32_t callback, std::optional<std::uint32_t> index,
                                   bool is_bytes, std::string data, ChannelDataQueue& queue,
                                   std::string_view webview_label, std::string_view origin) {
    // The limits themselves are excluded: 1023 raw bytes go inline and 1024 are queued.
    const bool inline_body =
        is_bytes ? data.size() < inline_bytes_limit : data.size() < inline_json_limit;
    if (!inline_body) {
        const auto id = queue.push(
            {std::string(webview_label), std::string(origin), is_bytes, std::move(data)});
        return fetch_script(id, callback, index);
    }
    std::string value =
        is_bytes ? "new Uint8Array(" + js_byte_array(data) + ").buffer" : js_value_for_json(data);
    // Callback 7 with JSON body 5 gives runCallback(7, 5); with index 2 it gives runCallback(7, {
    // message: 5, index: 2 }).
    if (!index) return run_callback_script(callback, value);
    std::string message;
    message.reserve(value.size() + 40);
    message += "{ message: ";
    message += value;
    message += ", index: ";
    append_number(message, *index);
    message += " }";
    return run_callback_script(callback, message);
}

std::string channel_end_script(std::uint32_t callback, std::uint32_t message_count) {
    std::string value = "{ end: true, index: ";
    append_number(value, message_count);
    value += " }";
    return run_callback_script(callback, value);
}

std::string posted_response_script(InvokeResponse response, const PostedDelivery& delivery,
                                   ChannelDataQueue& queue, std::string_view webview_label,
                                   std::string_view origin) {
    switch (response.kind) {
        case InvokeResponse::Kind::Error:
            return run_callback_script(delivery.error, js_value_for_json(response.data));
        case InvokeResponse::Kind::Json:
            // Strings, numbers and other scalars skip the queue and stay inline however long they
            // are.
            if (delivery.channels_allowed && is_object_or_array(response.data)) {
                return channel_message_script(delivery.callback, std::nullopt, false,
                                              std::move(response.data), queue, webview_label,
                                              origin);
            }
            return run_callback_script(delivery.callback, js_value_for_json(response.data));
        case InvokeResponse::Kind::Bytes:
            if (delivery.channels_allowed) {
                return channel_message_script(delivery.callback, std::nullopt, true,
                                              std::move(response.data), queue, webview_label,
                                              origin);
            }
            // Here the page gets a plain array of numbers, not an ArrayBuffer. The fetch command
            // depends on this path: queuing its answer again would make the page fetch without
            // end.
            return run_callback_script(delivery.callback,
                                       js_value_for_json(js_byte_array(response.data)));
    }
    return {};
}

}  // namespace orm
