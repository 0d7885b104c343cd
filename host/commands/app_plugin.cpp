// SPDX-License-Identifier: Apache-2.0
#include "host/commands/app_plugin.hpp"

#include <map>
#include <mutex>

#include "host/commands/command_plugin.hpp"
#include "host/commands/core/app_info.hpp"
#include "runtime/plugin/channel.hpp"

namespace orm::host {

namespace {

// Page channels attached to application-level events; this program raises none, so they only wait.
class AppListeners {
  public:
    void add(std::string event, Channel channel) {
        std::lock_guard lock(mutex_);
        channels_.emplace(std::move(event), std::move(channel));
    }
    void remove(const std::string& event, std::uint32_t channel_id) {
        std::lock_guard lock(mutex_);
        auto [first, last] = channels_.equal_range(event);
        for (auto it = first; it != last;)
            it = it->second.id() == channel_id ? channels_.erase(it) : std::next(it);
    }

  private:
    std::mutex mutex_;
    std::multimap<std::string, Channel> channels_;
};

}  // namespace

std::shared_ptr<Plugin> make_app_plugin(const BuildContext& context) {
    const AppIdentity identity{context.config.identity.product_name,
                               context.config.identity.version, context.config.identity.identifier};
    // These answers never change while the process runs (the bundle-kind marker lives in the
    // mapped executable), so each is written once and given at once, without a worker.
    CommandTable table;
    for (const std::string_view name :
         {"version", "name", "identifier", "shell_version", "bundle_type"}) {
        const auto result = run_app_command(name, identity);
        if (!result || !*result) {
            table[std::string(name)] = {
                RunOn::Main, [result](Invocation& call) { answer_result(call, result); }};
            continue;
        }
        table[std::string(name)] = {
            RunOn::Main, [text = InvokeResponse::write(result->value())](Invocation& call) {
                call.resolve_json_text(text);
            }};
    }
    auto listeners = std::make_shared<AppListeners>();
    table["register_listener"] = {RunOn::Worker, [listeners](Invocation& call) {
                                      auto event = call.arg<std::string>("event");
                                      if (!event) return call.reject(event.error());
                                      auto channel = call.channel_arg("handler");
                                      if (!channel) return call.reject(channel.error());
                                      listeners->add(std::move(*event), std::move(*channel));
                                      call.resolve(nullptr);
                                  }};
    table["remove_listener"] = {RunOn::Worker, [listeners](Invocation& call) {
                                    auto event = call.arg<std::string>("event");
                                    if (!event) return call.reject(event.error());
                                    auto id = call.arg<std::uint32_t>("channelId");
                                    if (!id) return call.reject(id.error());
                                    listeners->remove(*event, *id);
                                    call.resolve(nullptr);
                                }};
    return std::make_shared<CommandPlugin>("app", std::move(table));
}

}  // namespace orm::host
