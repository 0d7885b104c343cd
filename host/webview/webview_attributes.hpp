// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a web view is made with: its label, first page, engine settings, page scripts, app
// schemes and the handler of posted messages.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/local_scheme/core/scheme_types.hpp"
#include "runtime/config/window_config.hpp"

namespace orm::host {

// A message posted through window.ipc, with the URL of the page committed in the web view.
using PostedMessageHandler = std::function<void(std::string_view webview_label, std::string message,
                                                std::string committed_url)>;

struct InitScript {
    std::string source;
    bool top_frame_only = true;
};

struct WebviewAttributes {
    std::string label;
    WindowUrl url;
    std::optional<std::string> user_agent;
    std::optional<std::string> data_directory;
    bool incognito = false;
    bool clipboard = false;
    bool autoplay = true;
    bool focused = true;
    bool devtools = false;
    bool javascript_disabled = false;
    bool back_forward_gestures = false;
    bool drag_drop = true;
    std::vector<InitScript> init_scripts;
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    PostedMessageHandler posted_message;  // none: posted messages are dropped
};

}  // namespace orm::host
