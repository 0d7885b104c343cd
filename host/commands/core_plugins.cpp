/*
 * Builds the list of core plugins in a fixed order. Of these, only "app" is given commands here;
 * "path" and "window" are created with an empty command table and a page script, and the rest with
 * a name alone. The build context is shared with the app commands, which read it when they are
 * called.
 */
#include "host/commands/core_plugins.hpp"

#include "app/bundle_kind/bundle_kind.hpp"
#include "app/plugin/named_plugin.hpp"
#include "host/bridge/page_scripts.hpp"
#include "host/commands/command_plugin.hpp"

namespace orm::host {

namespace {

// The version of this program's own window-shell layer.
constexpr const char* shell_layer_version = "0.1.0";

// Each lambda that needs the context holds its own shared pointer, so the context lives as long as
// the commands do, even after the caller has let go of it.
std::shared_ptr<Plugin> make_app_plugin(std::shared_ptr<const BuildContext> context) {
    CommandTable commands;
    commands["version"] = {RunOn::Worker, [context](Invocation& call) { call.resolve(context->package.version); }};
    commands["name"] = {RunOn::Worker, [context](Invocation& call) { call.resolve(context->package.name); }};
    commands["identifier"] = {RunOn::Worker,
                              [context](Invocation& call) { call.resolve(context->config.identity.identifier); }};
    commands["shell_version"] = {RunOn::Worker, [](Invocation& call) { call.resolve(shell_layer_version); }};
    commands["bundle_type"] = {RunOn::Worker, [](Invocation& call) {
                                   // Asked on each call, not once at start. An unknown kind is
                                   // answered with null, so the page still gets a reply.
                                   const BundleKind kind = current_bundle_kind();
                                   if (kind == BundleKind::Unknown) return call.resolve(nullptr);
                                   call.resolve(std::string(bundle_name(kind)));
                               }};
    return std::make_shared<CommandPlugin>("app", std::move(commands));
}

}  // namespace

std::vector<std::shared_ptr<Plugin>> make_core_plugins(std::shared_ptr<const BuildContext> context) {
    std::vector<std::shared_ptr<Plugin>> plugins;
    // The empty table means this entry contributes its page script and no commands.
    plugins.push_back(std::make_shared<CommandPlugin>("path", CommandTable{},
                                                      std::vector<std::string>{std::string(path_feature_script())}));
    plugins.push_back(std::make_shared<NamedPlugin>("event"));
    plugins.push_back(std::make_shared<CommandPlugin>(
        "window", CommandTable{}, std::vector<std::string>{std::string(drag_region_feature_script())}));
    plugins.push_back(std::make_shared<NamedPlugin>("webview"));
    // Moves the context because this is its last use; a plugin added below that needs it would
    // find it empty.
    plugins.push_back(make_app_plugin(std::move(context)));
    plugins.push_back(std::make_shared<NamedPlugin>("resources"));
    plugins.push_back(std::make_shared<NamedPlugin>("image"));
    plugins.push_back(std::make_shared<NamedPlugin>("menu"));
    return plugins;
}

}  // namespace orm::host
