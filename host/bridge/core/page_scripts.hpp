// SPDX-License-Identifier: Apache-2.0
#pragma once
// The scripts every page gets at document start, in order: bootstrap, transport (with the
// invoke key), metadata, the core bundle, then the features' own scripts.

#include <string>
#include <string_view>
#include <vector>

namespace orm {

struct PageScriptInputs {
    std::string_view invoke_key;
    std::string_view window_label;
    std::string_view webview_label;
    bool freeze_prototype = false;
    std::string_view event_dispatcher;         // script text of the event dispatcher
    std::vector<std::string> feature_scripts;  // in feature registration order
};

std::vector<std::string> bridge_page_scripts(const PageScriptInputs& inputs);

// Defines the frozen `window.ipc`, whose frozen `postMessage` hands a string to the web view's
// script message handler "ipc"; the web view adds it before the scripts above.
std::string_view ipc_bridge_script();

// A JavaScript string literal for any text.
std::string js_string_literal(std::string_view text);

// "(function () { <script> })();"
std::string wrap_feature_script(std::string_view script);

std::string_view path_feature_script();
std::string_view drag_region_feature_script();

}  // namespace orm
