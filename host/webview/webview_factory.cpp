// SPDX-License-Identifier: Apache-2.0
#include "host/webview/webview_factory.hpp"

#include "base/platform/xdg.hpp"
#include "host/bridge/core/page_scripts.hpp"
#include "host/events/core/page_scripts.hpp"
#include "host/local_scheme/core/asset_response.hpp"
#include "host/local_scheme/shell_scheme.hpp"
#include "runtime/permissions/caller_origin.hpp"

namespace orm::host {

// Turns a window's settings into the attributes create_webview builds from. The address of the
// first page also decides which origin the `shell` handler is made for. Fields not set here, such
// as autoplay and clipboard, keep the defaults of WebviewAttributes.
WebviewAttributes WebviewFactory::attributes(const WindowConfig& window) const {
    const BuildContext& context = *parts_.context;
    WebviewAttributes attributes;
    attributes.label = window.label;
    attributes.url = window.url;
    attributes.user_agent = window.user_agent;
    attributes.data_directory = window.data_directory;
    // An incognito window with no directory of its own stays without one, as create_webview makes
    // whatever directory is named here on disk.
    if (!attributes.data_directory && !window.incognito) {
        attributes.data_directory = default_data_directory(context.config.identity.identifier);
    }
    attributes.incognito = window.incognito;
    attributes.devtools = window.devtools.value_or(false);
    attributes.javascript_disabled = window.javascript_disabled;
    attributes.drag_drop = window.drag_drop_enabled;
    attributes.focused = window.focus;

    PageScriptInputs scripts;
    scripts.invoke_key = parts_.invoke_key;
    scripts.window_label = window.label;
    scripts.webview_label = window.label;
    scripts.freeze_prototype = context.config.app.freeze_prototype;
    scripts.event_dispatcher = events::dispatcher_script();
    for (const auto& plugin : parts_.plugins->plugins()) {
        for (auto& script : plugin->page_scripts())
            scripts.feature_scripts.push_back(std::move(script));
    }
    for (auto& script : bridge_page_scripts(scripts))
        attributes.init_scripts.push_back({std::move(script), true});

    // Only an external page brings its own address; an app page such as settings.html counts as
    // the root of local_origin, whatever its path.
    const std::string start_url = window.url.kind == WindowUrl::Kind::External
                                      ? window.url.value
                                      : std::string(local_origin) + "/";
    attributes.schemes.emplace_back(
        "shell", make_shell_scheme_handler(parts_.context, window_origin_of(start_url)));
    attributes.schemes.emplace_back("ipc", parts_.ipc_scheme);
    attributes.posted_message = parts_.posted_message;
    return attributes;
}

// With a data home of /home/u/.local/share, org.example.app gives
// /home/u/.local/share/org.example.app. Without a data home there is no directory, and context_for
// falls back to the engine's default context.
std::optional<std::string> default_data_directory(std::string_view identifier) {
    auto base = xdg::data_home();
    if (!base) return std::nullopt;
    return *base + "/" + std::string(identifier);
}

}  // namespace orm::host
