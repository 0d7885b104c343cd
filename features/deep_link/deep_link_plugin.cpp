// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/deep_link_plugin.hpp"

#include <cctype>
#include <optional>
#include <string>

#include "features/deep_link/core/current_links.hpp"
#include "features/deep_link/core/deep_link_config.hpp"
#include "features/deep_link/core/startup_link.hpp"
#include "features/deep_link/desktop_tools.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/events/core/event_system.hpp"
#include "runtime/plugin/app_handle.hpp"

namespace orm::features {

namespace {

// What the commands share: the slot and, once set up, the program's identity.
struct DeepLinkState {
    // Has its own lock, unlike the two fields below, which rely on being written during setup.
    deep_link::CurrentLinks links;
    deep_link::ProgramIdentity program;
    // Stays empty when the section is null or fails to decode; on_navigation then lets every URL
    // through.
    std::optional<deep_link::DeepLinkConfig> config;
};

// Binds the deep-link functions to page commands, the start-up event and the navigation check, all
// working on one shared DeepLinkState.
class DeepLinkPlugin final : public host::CommandPlugin {
  public:
    explicit DeepLinkPlugin(DeepLinkDeps deps)
        : CommandPlugin("deep-link", {}),
          deps_(std::move(deps)),
          state_(std::make_shared<DeepLinkState>()) {
        // Has to come before the copies below, or the command closures would capture a null
        // pointer.
        if (!deps_.tools) deps_.tools = make_subprocess_tools();
        // The closures hold their own shared references instead of `this`, so a command still
        // running keeps the state and tools alive.
        auto state = state_;
        auto tools = deps_.tools;
        auto env = deps_.env;
        add("get_current", host::RunOn::Worker,
            [state](Invocation& call) { call.resolve(deep_link::links_json(state->links.get())); });
        add("is_registered", host::RunOn::Worker, [state, tools](Invocation& call) {
            auto protocol = call.arg<std::string>("protocol");
            if (!protocol) return call.reject(protocol.error());
            auto registered = deep_link::is_registered(*protocol, state->program, *tools);
            if (!registered) return call.reject(registered.error());
            call.resolve(*registered);
        });
        // Success is answered with null; a failure rejects the call with the message from
        // register_scheme.
        add("register", host::RunOn::Worker, [state, tools, env](Invocation& call) {
            auto protocol = call.arg<std::string>("protocol");
            if (!protocol) return call.reject(protocol.error());
            auto done = deep_link::register_scheme(*protocol, state->program, *tools, env);
            if (!done) return call.reject(done.error());
            call.resolve(nullptr);
        });
        add("unregister", host::RunOn::Worker, [state, env](Invocation& call) {
            auto protocol = call.arg<std::string>("protocol");
            if (!protocol) return call.reject(protocol.error());
            auto done = deep_link::unregister_scheme(*protocol, state->program, env);
            if (!done) return call.reject(done.error());
            call.resolve(nullptr);
        });
    }

    // Runs before any page can invoke, so the identity is complete before a command reads it.
    Status setup(AppHandle& app, const json::Value& config) override {
        // Filled before the section is read, so the registration commands have an identity even
        // without a configuration. A failure is stored here, not returned, and surfaces when a
        // command needs the path.
        state_->program.executable_path = deep_link::current_executable_path();
        state_->program.appimage = app.environment().appimage;
        state_->program.product_name = app.context().config.identity.product_name;

        ORM_TRY(auto settings, deep_link::read_deep_link_config(config));
        if (!settings) return {};
        // Stored before the link is looked at, so navigation checks apply even if the program was
        // started without one.
        state_->config = *settings;
        auto link = deep_link::startup_link(app.environment().args, *settings);
        if (!link) return {};
        // Capturing `this` and `app` by reference is fine here, since the callback runs before
        // replace_and_announce returns. A get_current call arriving meanwhile waits until the
        // event has been emitted.
        state_->links.replace_and_announce(
            {std::move(*link)}, [this, &app](const std::vector<Url>& links) {
                if (deps_.emit) return deps_.emit(new_url_event, deep_link::links_json(links));
                (void)app.events().emit(new_url_event, deep_link::links_json(links));
            });
        return {};
    }

    // A link of the program's own scheme would start a second instance: the window ignores it,
    // as it ignores any other link it cannot show.
    bool on_navigation(std::string_view, std::string_view url) override {
        if (!state_->config) return true;
        const auto colon = url.find(':');
        // Without a colon there is no scheme to compare, so the navigation is allowed.
        if (colon == std::string_view::npos) return true;
        std::string scheme(url.substr(0, colon));
        // contains_scheme compares bytes, so "MyApp:x" has to become "myapp" to match. The
        // unsigned char cast matters because std::tolower is undefined for negative values other
        // than EOF.
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return !state_->config->contains_scheme(scheme);
    }

  private:
    DeepLinkDeps deps_;
    std::shared_ptr<DeepLinkState> state_;
};

}  // namespace

std::shared_ptr<Plugin> make_deep_link_plugin(DeepLinkDeps deps) {
    return std::make_shared<DeepLinkPlugin>(std::move(deps));
}

}  // namespace orm::features
