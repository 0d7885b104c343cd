// SPDX-License-Identifier: Apache-2.0
#include "host/commands/command_families.hpp"

#include <map>
#include <mutex>

#include "host/bridge/core/page_scripts.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/commands/core/app_info.hpp"
#include "host/commands/core/image.hpp"
#include "host/commands/core/path_commands.hpp"
#include "host/commands/menu_plugin.hpp"
#include "host/commands/webview_plugin.hpp"
#include "host/commands/window_plugin.hpp"
#include "host/events/core/event_commands.hpp"
#include "host/events/core/page_scripts.hpp"
#include "runtime/permissions/authorize.hpp"
#include "runtime/plugin/channel.hpp"
#include "runtime/plugin/command_args.hpp"

namespace orm::host {

namespace {

void answer(Invocation& call, std::optional<commands::CommandResult> result) {
    if (!result) return call.reject(command_not_found(call.command()));
    if (!*result) return call.reject(result->error());
    call.resolve_json_text(
        result->value().dump(-1, ' ', false, json::Value::error_handler_t::replace));
}

// A family whose commands are all answered by one display-free function.
CommandTable table_of(std::initializer_list<std::string_view> names, RunOn run_on,
                      std::function<std::optional<commands::CommandResult>(Invocation&)> run) {
    CommandTable table;
    for (const auto name : names) {
        table[std::string(name)] = {run_on, [run](Invocation& call) { answer(call, run(call)); }};
    }
    return table;
}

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

std::shared_ptr<Plugin> make_app_plugin(const CommandFamilyDeps& deps) {
    const AppIdentity identity{deps.context->config.identity.product_name,
                               deps.context->config.identity.version,
                               deps.context->config.identity.identifier};
    // These answers never change while the process runs (the bundle-kind marker lives in the
    // mapped executable), so each is written once and given at once, without a worker.
    CommandTable table;
    for (const std::string_view name :
         {"version", "name", "identifier", "shell_version", "bundle_type"}) {
        const auto result = run_app_command(name, identity);
        if (!result || !*result) {
            table[std::string(name)] = {RunOn::Main,
                                        [result](Invocation& call) { answer(call, result); }};
            continue;
        }
        table[std::string(name)] = {
            RunOn::Main,
            [text = result->value().dump(-1, ' ', false, json::Value::error_handler_t::replace)](
                Invocation& call) { call.resolve_json_text(text); }};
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

}  // namespace

std::vector<std::shared_ptr<Plugin>> make_command_families(const CommandFamilyDeps& deps) {
    auto path_environment =
        std::make_shared<const paths::PathEnvironment>(paths::PathEnvironment::for_process(
            deps.context->config.identity.identifier, deps.context->config.identity.product_name,
            deps.environment.appdir));
    events::EventSystem* event_system = &deps.events;
    ResourceTables* resources = &deps.resources;

    std::vector<std::shared_ptr<Plugin>> plugins;
    plugins.push_back(std::make_shared<CommandPlugin>(
        "path",
        table_of({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                  "basename", "is_absolute"},
                 RunOn::Worker,
                 [path_environment](Invocation& call) {
                     return paths::run_path_command(
                         commands::CommandArgs(call.command(), call.body()), *path_environment);
                 }),
        std::vector<std::string>{std::string(path_feature_script())}));
    // Event commands run on the main thread, so page deliveries keep the order of emission.
    plugins.push_back(std::make_shared<CommandPlugin>(
        "event",
        table_of({"listen", "unlisten", "emit", "emit_to"}, RunOn::Main,
                 [event_system](Invocation& call) {
                     return events::run_event_command(
                         *event_system, commands::CommandArgs(call.command(), call.body()),
                         call.webview_label());
                 }),
        std::vector<std::string>{std::string(events::event_plugin_script())}));
    plugins.push_back(make_window_plugin(deps.host, {std::string(drag_region_feature_script())}));
    plugins.push_back(make_webview_plugin(deps.host));
    plugins.push_back(make_app_plugin(deps));
    plugins.push_back(std::make_shared<CommandPlugin>(
        "resources", table_of({"close"}, RunOn::Worker, [resources](Invocation& call) {
            return run_resources_command(commands::CommandArgs(call.command(), call.body()),
                                         *resources->table(call.webview_label()));
        })));
    CommandTable image = table_of(
        {"new", "size", "from_bytes", "from_path"}, RunOn::Worker, [resources](Invocation& call) {
            return run_image_command(commands::CommandArgs(call.command(), call.body()),
                                     *resources->table(call.webview_label()));
        });
    image["rgba"] = {RunOn::Worker, [resources](Invocation& call) {
                         auto bytes = image_rgba(commands::CommandArgs(call.command(), call.body()),
                                                 *resources->table(call.webview_label()));
                         if (!bytes) return call.reject(bytes.error());
                         call.resolve_bytes(std::move(*bytes));
                     }};
    plugins.push_back(std::make_shared<CommandPlugin>("image", std::move(image)));
    plugins.push_back(make_menu_plugin(deps.host, deps.resources));
    return plugins;
}

}  // namespace orm::host
