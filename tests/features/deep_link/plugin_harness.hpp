// SPDX-License-Identifier: Apache-2.0
#pragma once
// Calls the deep-link plugin the way the bridge does, from a stand-in application.

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/events/core/event_system.hpp"
#include "runtime/plugin/app_handle.hpp"
#include "runtime/plugin/invocation.hpp"

namespace orm::test {

// Stands in for the running application and turns a plugin's asynchronous answer into a plain JSON
// value. A test fills the public fields, passes the object to the plugin's setup, and then calls
// invoke, which sends one command and waits up to 60 seconds for the reply. Scripts meant for
// pages are dropped, with an empty Status returned.
class TestApp final : public AppHandle {
  public:
    const BuildContext& context() const override { return context_; }
    const EnvironmentSnapshot& environment() const override { return environment_; }
    const PluginRegistry& plugins() const override { return plugins_; }
    ResourceTables& resources() override { return resources_; }
    events::EventSystem& events() override { return events_; }

    BuildContext context_;
    EnvironmentSnapshot environment_;
    PluginRegistry plugins_;
    ResourceTables resources_;

  private:
    struct NoPages final : events::PageScriptSink {
        Status evaluate(std::string_view, std::string) override { return {}; }
    };
    NoPages pages_;

  public:
    // Members are initialised in order of declaration, so pages_ has to stay above events_, whose
    // initialiser takes it.
    events::EventSystem events_{pages_};
};

// The plugin's answer: {"ok": value} or {"err": value}.
inline nlohmann::json invoke(Plugin& plugin, const std::string& command,
                             const nlohmann::json& args) {
    // Shared by this function and the callback, so a reply that arrives after the timeout still
    // finds a live promise.
    auto answer = std::make_shared<std::promise<InvokeResponse>>();
    Invocation::Details details;
    details.full_command = "plugin:deep-link|" + command;
    details.plugin = "deep-link";
    details.command = command;
    details.window_label = "main";
    details.webview_label = "main";
    details.body = InvokeBody::parse_json(args.dump()).value();
    Invocation call(std::move(details),
                    [answer](InvokeResponse response) { answer->set_value(std::move(response)); });
    // A command the plugin does not take is reported at once, without waiting for an answer.
    if (!plugin.handle_command(call)) return {{"unknown command", command}};
    auto future = answer->get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return {{"timeout", command}};
    const InvokeResponse response = future.get();
    const auto value = nlohmann::json::parse(response.data);
    return {{response.kind == InvokeResponse::Kind::Error ? "err" : "ok", value}};
}

}  // namespace orm::test
