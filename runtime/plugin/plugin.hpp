// SPDX-License-Identifier: Apache-2.0
#pragma once
// A named feature: commands for pages and hooks into the application's life.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/result.hpp"
#include "runtime/plugin/run_event.hpp"

namespace orm {

class AppHandle;
class Invocation;

enum class PageLoadEvent { Started, Finished };

class Plugin {
  public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;
    // Receives the plugin's own configuration section (JSON null when there is none).
    virtual Status setup(AppHandle& app, const json::Value& config);
    // Scripts injected into the top frame of every page, after the bridge scripts.
    virtual std::vector<std::string> page_scripts() const;
    virtual void on_window_created(std::string_view window_label);
    virtual void on_webview_created(std::string_view webview_label);
    // False vetoes the navigation.
    virtual bool on_navigation(std::string_view webview_label, std::string_view url);
    virtual void on_page_load(std::string_view webview_label, std::string_view url,
                              PageLoadEvent event);
    virtual RunEventAnswer on_run_event(AppHandle& app, const RunEvent& event);
    // True when the plugin knows the invocation's command; it then answers it exactly once.
    virtual bool handle_command(Invocation& invocation);
};

}  // namespace orm
