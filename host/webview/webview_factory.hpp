// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way the program makes a web view's attributes: the window's settings, the bridge's
// and the features' page scripts, the `shell` and `ipc` schemes and the posted-message handler.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/local_scheme/core/scheme_types.hpp"
#include "host/webview/webview_attributes.hpp"
#include "runtime/config/window_config.hpp"
#include "runtime/context/build_context.hpp"
#include "runtime/plugin/plugin_registry.hpp"

namespace orm::host {

class WebviewFactory {
  public:
    struct Parts {
        std::shared_ptr<const BuildContext> context;
        std::string invoke_key;
        // Their page scripts are read for each web view, so plugins registered later count.
        std::shared_ptr<const PluginRegistry> plugins;
        SchemeHandler ipc_scheme;  // the bridge's
        PostedMessageHandler posted_message;
    };
    explicit WebviewFactory(Parts parts) : parts_(std::move(parts)) {}

    // The attributes of the web view that fills `window`, labelled as the window is.
    WebviewAttributes attributes(const WindowConfig& window) const;

  private:
    Parts parts_;
};

// Where a web view keeps its browsing data when none is configured:
// the per-user data directory joined with the application identifier.
std::optional<std::string> default_data_directory(std::string_view identifier);

}  // namespace orm::host
