// SPDX-License-Identifier: Apache-2.0
#pragma once
// The running application: build context, plugins, the window host and the life from the first
// main-loop iteration to process exit.

#include <memory>
#include <string>

#include "host/bridge/bridge.hpp"
#include "host/bridge/core/delivery.hpp"
#include "host/events/core/event_system.hpp"
#include "host/events/core/host_events.hpp"
#include "host/webview/script_delivery.hpp"
#include "host/webview/webview_factory.hpp"
#include "host/window/host.hpp"
#include "runtime/context/build_context.hpp"
#include "runtime/context/environment.hpp"
#include "runtime/plugin/app_handle.hpp"
#include "runtime/plugin/plugin_registry.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm {

class Application final : public AppHandle, public host::HostDelegate {
  public:
    Application(std::shared_ptr<const BuildContext> context,
                std::shared_ptr<PluginRegistry> plugins, std::string invoke_key);

    // AppHandle
    const BuildContext& context() const override { return *context_; }
    const EnvironmentSnapshot& environment() const override { return environment_; }
    const PluginRegistry& plugins() const override { return *plugins_; }

    void set_environment(EnvironmentSnapshot environment) { environment_ = std::move(environment); }
    const std::string& invoke_key() const { return invoke_key_; }
    host::Host& host() { return host_; }
    const host::WebviewFactory& webview_factory() const { return webview_factory_; }
    std::shared_ptr<ChannelDataQueue> channel_queue() const { return channel_queue_; }
    events::EventSystem& events() override { return events_; }
    ResourceTables& resources() override { return resources_; }

    // Ready: creates every configured window, then tells the plugins.
    Status handle_ready();
    // After the loop stopped: the exit event, then every resource is released.
    void handle_exit();

    // HostDelegate
    void window_created(std::string_view window_label) override;
    void webview_created(std::string_view webview_label) override;
    void webview_destroyed(std::string_view webview_label) override;
    bool allow_navigation(std::string_view webview_label, std::string_view url) override;
    void page_load(std::string_view webview_label, std::string_view url,
                   PageLoadEvent event) override;
    void window_event(const WindowEvent& event, bool& prevent_close) override;
    void all_windows_destroyed() override;
    void download_finished(std::string_view webview_label,
                           const host::DownloadReport& report) override;

  private:
    RunEventAnswer deliver(const RunEvent& event);

    std::shared_ptr<const BuildContext> context_;
    std::shared_ptr<PluginRegistry> plugins_;
    std::string invoke_key_;
    EnvironmentSnapshot environment_;
    std::shared_ptr<ChannelDataQueue> channel_queue_;
    // Window events go from the host to the event system and reach pages through the host.
    host::Host host_;
    host::PageScriptDelivery script_sink_;
    events::EventSystem events_;
    events::HostEventRelay host_events_;
    ResourceTables resources_;
    std::shared_ptr<host::Bridge> bridge_;
    host::WebviewFactory webview_factory_;
};

// The program's one entry routine: runs the start sequence and the main loop, and ends the
// process (0 after a normal end, 101 after a start-up failure, 1 without the main context).
[[noreturn]] void run(const BuildInputs& inputs, int argc, char** argv);

}  // namespace orm
