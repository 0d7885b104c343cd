// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/channel_plugin.hpp"

#include "host/commands/command_plugin.hpp"

namespace orm::host {

// Builds a plugin with one fetch command, which trades the channel id in a request header for the
// body waiting in the shared queue; the lambda's own pointer keeps that queue alive.
std::shared_ptr<Plugin> make_channel_plugin(std::shared_ptr<ChannelDataQueue> queue) {
    CommandTable commands;
    commands["fetch"] = {
        RunOn::Main, [queue](Invocation& invocation) {
            const std::string* header = find_header(invocation.headers(), channel_id_header);
            const auto id = header ? parse_u32(*header) : std::nullopt;
            if (!id) return invocation.reject(missing_channel_id_message);
            // A match leaves the queue, so a second fetch of the same id is rejected.
            auto entry = queue->take(*id, invocation.webview_label(), invocation.page_origin());
            if (!entry) return invocation.reject(data_not_found_message);
            if (entry->is_bytes) return invocation.resolve_bytes(std::move(entry->data));
            invocation.resolve_json_text(std::move(entry->data));
        }};
    return std::make_shared<CommandPlugin>("__SHELL_CHANNEL__", std::move(commands));
}

}  // namespace orm::host
