// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/permission_table.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orm {
namespace {

using Names = std::vector<std::string>;

std::shared_ptr<const PermissionTable> build_table() {
    auto table = this_build_permission_table();
    EXPECT_TRUE(table.has_value()) << (table.has_value() ? "" : table.error());
    return table.has_value() ? *table : nullptr;
}

Names prefixed(const std::string& plugin, const Names& commands) {
    Names out;
    for (const auto& command : commands) {
        out.push_back("plugin:" + plugin + "|" + command);
    }
    return out;
}

// Hand-written from the product's grant list, so the derivation is checked against it.
Names expected_allowed_commands() {
    Names all;
    const auto add = [&all](const std::string& plugin, const Names& commands) {
        const Names full = prefixed(plugin, commands);
        all.insert(all.end(), full.begin(), full.end());
    };
    add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                "shell_version", "version"});
    add("deep-link", {"get_current"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append",
                 "create_default",
                 "get",
                 "insert",
                 "is_checked",
                 "is_enabled",
                 "items",
                 "new",
                 "popup",
                 "prepend",
                 "remove",
                 "remove_at",
                 "set_accelerator",
                 "set_as_app_menu",
                 "set_as_help_menu_for_nsapp",
                 "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp",
                 "set_checked",
                 "set_enabled",
                 "set_icon",
                 "set_text",
                 "text"});
    add("notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                         "get_active", "get_pending", "is_permission_granted", "list_channels",
                         "notify", "permission_state", "register_action_types", "register_listener",
                         "remove_active", "request_permission", "show"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                 "resolve_directory"});
    add("resources", {"close"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                 "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                 "set_visible"});
    add("updater", {"check", "download", "download_and_install", "install"});
    add("webview",
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    add("window", {"available_monitors",
                   "current_monitor",
                   "cursor_position",
                   "get_all_windows",
                   "inner_position",
                   "inner_size",
                   "internal_toggle_maximize",
                   "is_always_on_top",
                   "is_closable",
                   "is_decorated",
                   "is_enabled",
                   "is_focused",
                   "is_fullscreen",
                   "is_maximizable",
                   "is_maximized",
                   "is_minimizable",
                   "is_minimized",
                   "is_resizable",
                   "is_visible",
                   "monitor_from_point",
                   "outer_position",
                   "outer_size",
                   "primary_monitor",
                   "scale_factor",
                   "theme",
                   "title"});
    return all;
}

TEST(PermissionTable, DerivedTableHoldsExactlyTheGrantedCommandsInByteOrder) {
    const auto table = build_table();
    ASSERT_NE(table, nullptr);
    Names actual;
    for (const auto& [name, grants] : table->allowed()) {
        actual.push_back(name);
    }
    const Names expected = expected_allowed_commands();
    EXPECT_EQ(expected.size(), 109u);
    EXPECT_EQ(actual, expected);
}

TEST(PermissionTable, EveryGrantIsLocalToMainAndThreeNotificationCommandsHoldTwo) {
    const auto table = build_table();
    ASSERT_NE(table, nullptr);
    const Names doubled =
        prefixed("notification", {"is_permission_granted", "notify", "request_permission"});
    const CommandGrant expected_grant{
        GrantContext::local(), {*LabelPattern::parse("main")}, {}, std::nullopt};
    for (const auto& [name, grants] : table->allowed()) {
        const bool twice = std::find(doubled.begin(), doubled.end(), name) != doubled.end();
        ASSERT_EQ(grants.size(), twice ? 2u : 1u) << name;
        for (const auto& grant : grants) {
            EXPECT_EQ(grant, expected_grant) << name;
            EXPECT_TRUE(grant.context.is_local()) << name;
            ASSERT_EQ(grant.windows.size(), 1u) << name;
            EXPECT_EQ(grant.windows[0].text(), "main") << name;
            EXPECT_TRUE(grant.webviews.empty()) << name;
            EXPECT_FALSE(grant.scope.has_value()) << name;
        }
    }
}

TEST(PermissionTable, DeniedTableScopesAndApplicationManifestAreEmpty) {
    const auto table = build_table();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->denied().empty());
    EXPECT_TRUE(table->command_scopes().empty());
    EXPECT_TRUE(table->global_scopes().empty());
    EXPECT_FALSE(table->has_app_manifest());
}

TEST(PermissionTable, IsBuiltOnceAndSharedByEveryCaller) {
    const auto first = build_table();
    const auto second = build_table();
    EXPECT_EQ(first.get(), second.get());
}

struct ResolveCase {
    const char* command;
    const char* window;
    const char* webview;
    bool local;
    std::size_t grants;  // 0: none
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.command << " in " << c.window << "/" << c.webview << (c.local ? " local" : " remote");
}

class PermissionTableResolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(PermissionTableResolve, FindsTheGrantsOfTheCaller) {
    const ResolveCase& c = GetParam();
    const auto table = build_table();
    ASSERT_NE(table, nullptr);
    const CallerOrigin origin =
        c.local ? CallerOrigin::local() : CallerOrigin::remote("https://app.ormentaplan.de/");
    const auto grants = table->resolve(c.command, c.window, c.webview, origin);
    if (c.grants == 0) {
        EXPECT_FALSE(grants.has_value());
    } else {
        ASSERT_TRUE(grants.has_value());
        EXPECT_EQ(grants->size(), c.grants);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionTableResolve,
    testing::Values(ResolveCase{"plugin:notification|notify", "main", "main", true, 2},
                    ResolveCase{"plugin:notification|notify", "main", "main", false, 0},
                    ResolveCase{"plugin:notification|show", "main", "main", true, 1},
                    ResolveCase{"plugin:app|version", "main", "main", true, 1},
                    ResolveCase{"plugin:app|version", "main", "main", false, 0},
                    // Another window label gets nothing, whatever its web view is called.
                    ResolveCase{"plugin:app|version", "other", "main", true, 0},
                    ResolveCase{"plugin:app|version", "main-2", "main-2", true, 0},
                    ResolveCase{"plugin:app|version", "", "", true, 0},
                    ResolveCase{"plugin:window|close", "main", "main", true, 0},
                    ResolveCase{"plugin:deep-link|register", "main", "main", true, 0},
                    ResolveCase{"plugin:tray|new", "main", "main", true, 1},
                    // Only exact full names are in the table.
                    ResolveCase{"plugin:updater|check|extra", "main", "main", true, 0},
                    ResolveCase{"plugin:updater", "main", "main", true, 0},
                    ResolveCase{"plugin:app|Version", "main", "main", true, 0},
                    ResolveCase{"version", "main", "main", true, 0},
                    ResolveCase{"plugin:__SHELL_CHANNEL__|fetch", "main", "main", true, 0}));

// A small catalogue for derivation rules this build's catalogue does not exercise.
PermissionCatalogue fixture_catalogue() {
    std::vector<CataloguePlugin> plugins;
    plugins.push_back(make_catalogue_plugin(
        "demo", "demo", {"read", "write_all", "erase"},
        {PermissionSet{"default", {"allow-read", "allow-write-all"}},
         PermissionSet{"safe", {"default", "deny-erase"}}, PermissionSet{"loop", {"demo:again"}},
         PermissionSet{"again", {"loop"}}, PermissionSet{"broken", {"allow-nothing"}}}));
    plugins.push_back(make_catalogue_plugin("group", std::nullopt, {},
                                            {PermissionSet{"default", {"demo:safe"}}}));
    return PermissionCatalogue(std::move(plugins));
}

TEST(PermissionTableDerivation, FollowsNestedSetsAndPutsDenialsInTheDeniedTable) {
    const auto catalogue = fixture_catalogue();
    const Capability capability{.local = true,
                                .remote_urls = {},
                                .windows = {"w*"},
                                .webviews = {"panel"},
                                .permissions = {"group:default", "demo:allow-erase"}};
    auto table = derive_permission_table(catalogue, {capability});
    ASSERT_TRUE(table.has_value()) << table.error();
    Names allowed;
    for (const auto& [name, grants] : (*table)->allowed()) {
        allowed.push_back(name);
    }
    EXPECT_EQ(allowed, (Names{"plugin:demo|erase", "plugin:demo|read", "plugin:demo|write_all"}));
    ASSERT_EQ((*table)->denied().count("plugin:demo|erase"), 1u);

    const auto local = CallerOrigin::local();
    // The denial beats the allow of the same context.
    EXPECT_FALSE((*table)->resolve("plugin:demo|erase", "w1", "x", local).has_value());
    // Window glob or web-view label, either suffices.
    EXPECT_TRUE((*table)->resolve("plugin:demo|read", "w1", "x", local).has_value());
    EXPECT_TRUE((*table)->resolve("plugin:demo|read", "x", "panel", local).has_value());
    EXPECT_FALSE((*table)->resolve("plugin:demo|read", "x", "y", local).has_value());
    EXPECT_FALSE((*table)
                     ->resolve("plugin:demo|read", "w1", "x", CallerOrigin::remote("https://a/"))
                     .has_value());
}

TEST(PermissionTableDerivation, RepeatedReferencesAddIdenticalGrants) {
    const auto catalogue = fixture_catalogue();
    const Capability capability{.local = true,
                                .remote_urls = {},
                                .windows = {"main"},
                                .webviews = {},
                                .permissions = {"demo:default", "demo:allow-read"}};
    auto table = derive_permission_table(catalogue, {capability});
    ASSERT_TRUE(table.has_value()) << table.error();
    const auto& grants = (*table)->allowed().at("plugin:demo|read");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0], grants[1]);
    EXPECT_EQ((*table)->allowed().at("plugin:demo|write_all").size(), 1u);
}

TEST(PermissionTableDerivation, RejectsBadReferencesAndPatterns) {
    const auto catalogue = fixture_catalogue();
    struct Case {
        std::vector<std::string> permissions;
        std::vector<std::string> windows;
        std::vector<std::string> remote_urls;
    };
    const Case cases[] = {
        {{"demo:nothing"}, {"main"}, {}},             // unknown permission
        {{"nokey:default"}, {"main"}, {}},            // unknown catalogue key
        {{"allow-read"}, {"main"}, {}},               // no catalogue key at all
        {{"demo:loop"}, {"main"}, {}},                // sets referring to each other
        {{"demo:broken"}, {"main"}, {}},              // a set naming a missing permission
        {{"demo:default"}, {"ma[in"}, {}},            // malformed label pattern
        {{"demo:default"}, {"main"}, {"no-scheme"}},  // malformed URL pattern
    };
    for (const Case& c : cases) {
        const Capability capability{.local = true,
                                    .remote_urls = c.remote_urls,
                                    .windows = c.windows,
                                    .webviews = {},
                                    .permissions = c.permissions};
        EXPECT_FALSE(derive_permission_table(catalogue, {capability}).has_value())
            << c.permissions[0] << " " << c.windows[0];
    }
}

TEST(PermissionTableDerivation, RemoteGrantsCoverOnlyRemoteCallersWhoseUrlMatches) {
    const auto catalogue = fixture_catalogue();
    const Capability capability{.local = false,
                                .remote_urls = {"https://*.example.com/*"},
                                .windows = {"main"},
                                .webviews = {},
                                .permissions = {"demo:allow-read"}};
    auto table = derive_permission_table(catalogue, {capability});
    ASSERT_TRUE(table.has_value()) << table.error();
    const auto resolve = [&](const CallerOrigin& origin) {
        return (*table)->resolve("plugin:demo|read", "main", "main", origin).has_value();
    };
    EXPECT_TRUE(resolve(CallerOrigin::remote("https://app.example.com/page")));
    EXPECT_FALSE(resolve(CallerOrigin::remote("https://evil.test/.example.com/page")));
    EXPECT_FALSE(resolve(CallerOrigin::remote("null")));
    EXPECT_FALSE(resolve(CallerOrigin::local()));
}

TEST(PermissionTable, SaysWhetherAnyGrantOfACommandCoversRemotePages) {
    // This build grants everything to local pages only.
    const auto table = build_table();
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->grants_remote("plugin:notification|is_permission_granted"));
    EXPECT_FALSE(table->grants_remote("plugin:nosuch|x"));

    auto pattern = UrlPattern::parse("https://app.example.org/*");
    ASSERT_TRUE(pattern.has_value());
    GrantTable allowed;
    allowed["plugin:notification|is_permission_granted"] = {
        CommandGrant{GrantContext::local(), {}, {}, {}},
        CommandGrant{GrantContext::remote(*pattern), {}, {}, {}}};
    allowed["plugin:notification|notify"] = {CommandGrant{GrantContext::local(), {}, {}, {}}};
    const PermissionTable mixed(std::move(allowed), {}, {}, {}, false);
    EXPECT_TRUE(mixed.grants_remote("plugin:notification|is_permission_granted"));
    EXPECT_FALSE(mixed.grants_remote("plugin:notification|notify"));
}

}  // namespace
}  // namespace orm
