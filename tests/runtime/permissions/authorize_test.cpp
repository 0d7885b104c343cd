// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/authorize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <string>

namespace orm {
namespace {

constexpr const char* hosted_page = "https://app.ormentaplan.de/workspace";

// The plugins the program registers; there is no tray plugin.
bool registered(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names = {
        "deep-link", "notification", "updater",   "path",  "event", "window",
        "webview",   "app",          "resources", "image", "menu",  "__SHELL_CHANNEL__"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

const PermissionTable& table() {
    static const auto built = this_build_permission_table();
    return **built;
}

struct AuthorizeCase {
    const char* command;
    const char* window;
    bool local;
    const char* error;   // null when routed
    const char* plugin;  // routed plugin
    const char* short_name;
    std::size_t grants;
};

AuthorizeCase rejected(const char* command, const char* window, bool local, const char* error) {
    return AuthorizeCase{command, window, local, error, nullptr, nullptr, 0};
}

AuthorizeCase routed(const char* command, const char* window, bool local, const char* plugin,
                     const char* short_name, std::size_t grants) {
    return AuthorizeCase{command, window, local, nullptr, plugin, short_name, grants};
}

void PrintTo(const AuthorizeCase& c, std::ostream* os) {
    *os << '"' << c.command << "\" in " << c.window << (c.local ? " local" : " hosted");
}

class Authorize : public testing::TestWithParam<AuthorizeCase> {};

TEST_P(Authorize, RoutesOrRejectsWithThePageMessage) {
    const AuthorizeCase& c = GetParam();
    const CallerOrigin origin = c.local ? CallerOrigin::local() : CallerOrigin::remote(hosted_page);
    auto route = authorize(table(), c.command, c.window, c.window, origin, registered);
    if (c.error != nullptr) {
        ASSERT_FALSE(route.has_value()) << "routed to " << route->plugin << "|" << route->command;
        EXPECT_EQ(route.error(), c.error);
        return;
    }
    ASSERT_TRUE(route.has_value()) << route.error();
    EXPECT_EQ(route->plugin, c.plugin);
    EXPECT_EQ(route->command, c.short_name);
    EXPECT_EQ(route->grants.size(), c.grants);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Authorize,
    testing::Values(
        rejected("plugin:notification|notify", "main", false,
                 "Command plugin:notification|notify not allowed by ACL"),
        routed("plugin:notification|notify", "main", true, "notification", "notify", 2),
        routed("plugin:app|version", "main", true, "app", "version", 1),
        rejected("plugin:app|version", "main", false,
                 "Command plugin:app|version not allowed by ACL"),
        // A local page in another window gets nothing.
        rejected("plugin:app|version", "settings", true,
                 "Command plugin:app|version not allowed by ACL"),
        rejected("plugin:notification|notify", "other", true,
                 "Command plugin:notification|notify not allowed by ACL"),
        // The channel-data fetch is never checked, so the hosted site reaches it.
        routed("plugin:__SHELL_CHANNEL__|fetch", "main", false, "__SHELL_CHANNEL__", "fetch", 0),
        routed("plugin:__SHELL_CHANNEL__|fetch", "other", true, "__SHELL_CHANNEL__", "fetch", 0),
        rejected("plugin:__SHELL_CHANNEL__|fetch|more", "main", false,
                 "Command plugin:__SHELL_CHANNEL__|fetch|more not allowed by ACL"),
        rejected("plugin:__SHELL_CHANNEL__|fetc", "main", false,
                 "Command plugin:__SHELL_CHANNEL__|fetc not allowed by ACL"),
        // The check uses the full text, so a suffix is not the granted command.
        rejected("plugin:updater|check|extra", "main", true,
                 "Command plugin:updater|check|extra not allowed by ACL"),
        rejected("plugin:updater", "main", true, "Command plugin:updater not allowed by ACL"),
        rejected("plugin:|check", "main", true, "Command plugin:|check not allowed by ACL"),
        rejected("plugin:nosuch|x", "main", true, "Command plugin:nosuch|x not allowed by ACL"),
        rejected("plugin:window|close", "main", true,
                 "Command plugin:window|close not allowed by ACL"),
        routed("plugin:window|title", "main", true, "window", "title", 1),
        // Granted, but no plugin of that name exists.
        rejected("plugin:tray|new", "main", true, "plugin tray not found"),
        rejected("plugin:tray|new", "main", false, "Command plugin:tray|new not allowed by ACL"),
        // Bare names are application commands, of which there are none.
        rejected("unknown", "main", true, "Command unknown not found"),
        rejected("unknown", "main", false, "Command unknown not found"),
        rejected("version", "other", true, "Command version not found"),
        rejected("Plugin:app|version", "main", true, "Command Plugin:app|version not found"),
        rejected("", "main", false, "Command  not found")));

TEST(Authorize, AnUnregisteredChannelPluginIsNotFound) {
    const auto nothing = [](std::string_view) { return false; };
    auto route = authorize(table(), "plugin:__SHELL_CHANNEL__|fetch", "main", "main",
                           CallerOrigin::remote(hosted_page), nothing);
    ASSERT_FALSE(route.has_value());
    EXPECT_EQ(route.error(), "plugin __SHELL_CHANNEL__ not found");
}

TEST(Authorize, ApplicationManifestPutsBareCommandsUnderTheCheck) {
    GrantTable allowed;
    allowed["greet"].push_back(
        CommandGrant{GrantContext::local(), {*LabelPattern::parse("main")}, {}, std::nullopt});
    const PermissionTable with_manifest(std::move(allowed), {}, {}, {}, true);
    const auto local = CallerOrigin::local();
    auto denied = authorize(with_manifest, "other", "main", "main", local, registered);
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error(), "Command other not allowed by ACL");
    auto granted = authorize(with_manifest, "greet", "main", "main", local, registered);
    ASSERT_FALSE(granted.has_value());
    EXPECT_EQ(granted.error(), "Command greet not found");
}

TEST(Authorize, MessagesForTheCallerFillTheName) {
    EXPECT_EQ(command_not_found("notify"), "Command notify not found");
    EXPECT_EQ(command_not_allowed("plugin:a|b"), "Command plugin:a|b not allowed by ACL");
    EXPECT_EQ(plugin_not_found("tray"), "plugin tray not found");
    // A name that itself contains the placeholder is inserted as it is.
    EXPECT_EQ(command_not_found("{}"), "Command {} not found");
}

TEST(SplitPluginCommand, SplitsAtTheFirstAndSecondBar) {
    struct Case {
        const char* full;
        bool plugin_command;
        const char* plugin;
        const char* command;
    };
    const Case cases[] = {
        {"plugin:window|title", true, "window", "title"},
        {"plugin:updater|check|extra", true, "updater", "check"},
        {"plugin:updater", true, "updater", ""},
        {"plugin:|check", true, "", "check"},
        {"plugin:a||b", true, "a", ""},
        {"plugin:", true, "", ""},
        {"plugin:deep-link|get_current", true, "deep-link", "get_current"},
        {"plugin", false, "", ""},
        {"Plugin:window|title", false, "", ""},
        {" plugin:window|title", false, "", ""},
        {"window|title", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto split = split_plugin_command(c.full);
        ASSERT_EQ(split.has_value(), c.plugin_command) << c.full;
        if (split) {
            EXPECT_EQ(split->plugin, c.plugin) << c.full;
            EXPECT_EQ(split->command, c.command) << c.full;
        }
    }
}

}  // namespace
}  // namespace orm
