// SPDX-License-Identifier: Apache-2.0
// The command families the program registers, its features' included, against the permission
// catalogue: a handled command the catalogue lacks could never be granted, and a catalogued
// command without a handler is allowed only where the rules say it answers "not found".

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/deep_link/deep_link_plugin.hpp"
#include "features/notification/notification_plugin.hpp"
#include "features/updater/updater_plugin.hpp"
#include "host/bridge/channel_plugin.hpp"
#include "host/bridge/core/page_scripts.hpp"
#include "host/commands/command_families.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/events/core/page_scripts.hpp"
#include "runtime/permissions/authorize.hpp"
#include "runtime/permissions/permission_catalogue.hpp"
#include "tests/support/gtk_fixture.hpp"

namespace orm::test {
namespace {

using Names = std::set<std::string>;

class NoPages : public events::PageScriptSink {
  public:
    Status evaluate(std::string_view, std::string) override { return fail("no pages here"); }
};

// Every plugin the start sequence registers, made the way it makes them: the built-in families
// come from make_command_families, and a new feature's plugin joins the list here.
class ProgramPlugins : public testing::Test {
  protected:
    void SetUp() override {
        auto context =
            BuildContext::create({{"https://site.test", "", ""}, {}, icon_, std::nullopt});
        ASSERT_TRUE(context) << context.error();
        context_ = *context;
        plugins_ = {features::make_deep_link_plugin(), features::make_notification_plugin(),
                    features::make_updater_plugin()};
        webviews_.emplace(host::WebviewFactory::Parts{context_, "key", nullptr, {}, {}});
        for (auto& family : host::make_command_families(
                 {context_, event_system_, resources_, host_, environment_, *webviews_}))
            plugins_.push_back(std::move(family));
        plugins_.push_back(host::make_channel_plugin(std::make_shared<ChannelDataQueue>()));
    }

    static const host::CommandPlugin& commands_of(const std::shared_ptr<Plugin>& plugin) {
        const auto* commands = dynamic_cast<const host::CommandPlugin*>(plugin.get());
        if (commands == nullptr)
            throw std::runtime_error("not a command table: " + std::string(plugin->name()));
        return *commands;
    }

    const std::shared_ptr<Plugin>* find(std::string_view name) const {
        const auto found = std::find_if(plugins_.begin(), plugins_.end(),
                                        [name](const auto& p) { return p->name() == name; });
        return found == plugins_.end() ? nullptr : &*found;
    }

    QuietDelegate delegate_;
    host::Host host_{delegate_};
    NoPages pages_;
    events::EventSystem event_system_{pages_};
    ResourceTables resources_;
    EnvironmentSnapshot environment_;
    const std::vector<unsigned char> icon_ = std::vector<unsigned char>(32 * 32 * 4, 0xff);
    std::shared_ptr<const BuildContext> context_;
    std::optional<host::WebviewFactory> webviews_;
    std::vector<std::shared_ptr<Plugin>> plugins_;
};

TEST_F(ProgramPlugins, EveryHandledCommandIsInTheCatalogue) {
    const auto& catalogue = this_build_catalogue();
    for (const auto& plugin : plugins_) {
        const std::string name(plugin->name());
        const auto& handled = commands_of(plugin).command_names();
        EXPECT_FALSE(handled.empty()) << name;
        if (plugin->name() == "__SHELL_CHANNEL__") {
            // Channel data is fetched without a permission check, so it has no catalogue entry.
            EXPECT_EQ(handled, std::vector<std::string>{"fetch"});
            EXPECT_EQ("plugin:" + name + "|fetch", channel_fetch_command);
            continue;
        }
        const auto entry =
            std::find_if(catalogue.plugins().begin(), catalogue.plugins().end(),
                         [&](const CataloguePlugin& p) { return p.plugin_name == name; });
        ASSERT_NE(entry, catalogue.plugins().end()) << "no catalogue entry for " << name;
        const Names catalogued(entry->commands.begin(), entry->commands.end());
        for (const auto& command : handled)
            EXPECT_TRUE(catalogued.count(command)) << name << "|" << command << " not catalogued";
    }
}

TEST_F(ProgramPlugins, OnlyTheCommandsTheRulesLeaveUnansweredLackAHandler) {
    // No tray plugin is registered, so every tray command ends with "plugin tray not found".
    // Notification answers three commands and leaves the rest of its namespace to "not found".
    // The app commands no page is granted have no handler either.
    const std::vector<std::pair<std::string, Names>> expected = {
        {"app",
         {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
          "remove_data_store", "set_app_theme", "set_dock_visibility"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "list_channels", "permission_state", "register_action_types",
          "register_listener", "remove_active", "show"}},
    };
    EXPECT_EQ(find("tray"), nullptr);
    std::vector<std::pair<std::string, Names>> unhandled;
    for (const auto& entry : this_build_catalogue().plugins()) {
        if (!entry.plugin_name || *entry.plugin_name == "tray") continue;
        const auto* plugin = find(*entry.plugin_name);
        ASSERT_NE(plugin, nullptr) << "nothing answers the catalogue's " << entry.key;
        Names missing;
        for (const auto& command : entry.commands)
            if (!commands_of(*plugin).knows(command)) missing.insert(command);
        if (!missing.empty()) unhandled.emplace_back(*entry.plugin_name, std::move(missing));
    }
    EXPECT_EQ(unhandled, expected);
}

TEST_F(ProgramPlugins, FamiliesCarryTheirPageScripts) {
    const auto scripts_of = [this](std::string_view name) {
        const auto* plugin = find(name);
        return plugin != nullptr ? (*plugin)->page_scripts() : std::vector<std::string>{"none"};
    };
    EXPECT_EQ(scripts_of("path"), std::vector<std::string>{std::string(path_feature_script())});
    EXPECT_EQ(scripts_of("window"),
              std::vector<std::string>{std::string(drag_region_feature_script())});
    EXPECT_EQ(scripts_of("event"),
              std::vector<std::string>{std::string(events::event_plugin_script())});
}

}  // namespace
}  // namespace orm::test
