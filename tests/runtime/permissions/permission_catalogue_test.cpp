// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/permission_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace orm {
namespace {

using Names = std::vector<std::string>;

const CataloguePlugin& entry(std::string_view key) {
    const CataloguePlugin* plugin = this_build_catalogue().find(key);
    EXPECT_NE(plugin, nullptr) << key;
    static const CataloguePlugin none;
    return plugin != nullptr ? *plugin : none;
}

TEST(PermissionCatalogue, HasEveryKeyWithItsPluginNameAndCommandCount) {
    struct Row {
        const char* key;
        const char* plugin;  // null: no plugin
        std::size_t commands;
    };
    const Row rows[] = {
        {"core:app", "app", 14},
        {"core:event", "event", 4},
        {"core:image", "image", 5},
        {"core:menu", "menu", 22},
        {"core:path", "path", 8},
        {"core:resources", "resources", 1},
        {"core:tray", "tray", 11},
        {"core:webview", "webview", 18},
        {"core:window", "window", 76},
        {"deep-link", "deep-link", 4},
        {"notification", "notification", 16},
        {"updater", "updater", 4},
        {"core", nullptr, 0},
    };
    const auto& catalogue = this_build_catalogue();
    ASSERT_EQ(catalogue.plugins().size(), std::size(rows));
    for (const Row& row : rows) {
        const CataloguePlugin& plugin = entry(row.key);
        EXPECT_EQ(plugin.commands.size(), row.commands) << row.key;
        if (row.plugin == nullptr) {
            EXPECT_FALSE(plugin.plugin_name.has_value()) << row.key;
        } else {
            EXPECT_EQ(plugin.plugin_name.value_or(""), row.plugin) << row.key;
        }
    }
    EXPECT_EQ(catalogue.command_count(), 183u);
    EXPECT_EQ(catalogue.permission_count(), 366u);
}

TEST(PermissionCatalogue, EveryCommandHasExactlyItsAllowAndDenyPermission) {
    for (const auto& plugin : this_build_catalogue().plugins()) {
        ASSERT_EQ(plugin.permissions.size(), plugin.commands.size() * 2) << plugin.key;
        const std::set<std::string> distinct(plugin.commands.begin(), plugin.commands.end());
        EXPECT_EQ(distinct.size(), plugin.commands.size()) << plugin.key << " repeats a command";
        for (const auto& command : plugin.commands) {
            std::string dashed = command;
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            const Permission* allow = plugin.find_permission("allow-" + dashed);
            const Permission* deny = plugin.find_permission("deny-" + dashed);
            ASSERT_NE(allow, nullptr) << plugin.key << " " << command;
            ASSERT_NE(deny, nullptr) << plugin.key << " " << command;
            EXPECT_EQ(allow->allowed_commands, Names{command});
            EXPECT_TRUE(allow->denied_commands.empty());
            EXPECT_EQ(deny->denied_commands, Names{command});
            EXPECT_TRUE(deny->allowed_commands.empty());
        }
    }
}

TEST(PermissionCatalogue, PermissionNamesSwapUnderscoresOnlyInTheCommand) {
    EXPECT_EQ(single_command_permission_name("allow-", "is_permission_granted"),
              "allow-is-permission-granted");
    EXPECT_EQ(single_command_permission_name("deny-", "set_as_windows_menu_for_nsapp"),
              "deny-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(single_command_permission_name("allow_", "new"), "allow_new");
    const Permission* p = entry("notification").find_permission("allow-is-permission-granted");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->allowed_commands, Names{"is_permission_granted"});
}

TEST(PermissionCatalogue, DefaultSetsHoldTheirMembersInStoredOrder) {
    const auto allow_all = [](std::string_view key) {
        Names out;
        for (const auto& command : entry(key).commands) {
            out.push_back(single_command_permission_name("allow-", command));
        }
        return out;
    };
    const std::vector<std::pair<std::string, Names>> expected = {
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        {"core:app",
         {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
          "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image",
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu", allow_all("core:menu")},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
          "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:resources", {"allow-close"}},
        {"core:tray", allow_all("core:tray")},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
        {"deep-link", {"allow-get-current"}},
        {"notification", allow_all("notification")},
        {"updater",
         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
    };
    ASSERT_EQ(expected.size(), this_build_catalogue().plugins().size());
    for (const auto& [key, members] : expected) {
        const CataloguePlugin& plugin = entry(key);
        ASSERT_EQ(plugin.sets.size(), 1u) << key;
        const PermissionSet* set = plugin.find_set("default");
        ASSERT_NE(set, nullptr) << key;
        EXPECT_EQ(set->members, members) << key;
    }
    EXPECT_EQ(entry("core:menu").find_set("default")->members.size(), 22u);
    EXPECT_EQ(entry("core:tray").find_set("default")->members.size(), 11u);
    EXPECT_EQ(entry("notification").find_set("default")->members.size(), 16u);
}

}  // namespace
}  // namespace orm
