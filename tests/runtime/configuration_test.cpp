// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "base/semver.hpp"
#include "build_version.hpp"
#include "runtime/config/config.hpp"
#include "runtime/context/build_context.hpp"
#include "tests/support/brotli_assets.hpp"

namespace orm {
namespace {

// Checks what make_configuration, make_package_info and BuildContext::create produce from a few
// deployment settings. The settings here are shared by most of the tests and give an address, an
// update endpoint and an empty key. The configuration tests compare the finished sections, partly
// as JSON; the BuildContext tests add assets and raw icon pixels and look for them next to that
// configuration. The version has to agree with build_version throughout.
const DeploymentSettings deployment{
    "https://app.example.test",
    "https://app.example.test/api/v1/desktop-update/{{target}}/{{current_version}}", ""};

TEST(Configuration, IdentityApplicationBuildAndBundleSections) {
    const Configuration config = make_configuration(deployment);

    EXPECT_EQ(config.identity.product_name, "Ormentaplan");
    EXPECT_EQ(config.identity.version, build_version);
    EXPECT_EQ(config.identity.identifier, "com.ormentaplan.desktop");
    EXPECT_FALSE(config.identity.main_executable_name);
    EXPECT_FALSE(config.identity.schema);

    EXPECT_EQ(config.app.windows.size(), 1u);
    EXPECT_FALSE(config.app.csp);
    EXPECT_FALSE(config.app.dev_csp);
    EXPECT_FALSE(config.app.freeze_prototype);
    EXPECT_FALSE(config.app.disable_asset_csp_modification);
    EXPECT_FALSE(config.app.asset_protocol_enabled);
    EXPECT_TRUE(config.app.asset_protocol_scope.empty());
    EXPECT_EQ(config.app.pattern, BridgePattern::Brownfield);
    EXPECT_FALSE(config.app.security_headers);
    EXPECT_FALSE(config.app.with_global_page_api);
    EXPECT_FALSE(config.app.gtk_application_id_enabled);

    EXPECT_EQ(config.build.frontend_dist, "../src");
    EXPECT_FALSE(config.build.dev_url);
    EXPECT_FALSE(config.build.remove_unused_commands);

    // Comparing vectors makes the order of the icons part of the check, not just their names.
    EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
}

TEST(Configuration, MainWindowDescriptionHasEveryValueOfTheBuild) {
    const Configuration config = make_configuration(deployment);
    // Has to end the test on failure, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(config.app.windows.size(), 1u);
    const WindowConfig& main = config.app.windows.front();
    EXPECT_EQ(main.url.kind, WindowUrl::Kind::External);

    // Options that are not set appear as explicit nulls. Objects are compared whole, so a key that
    // is missing from the output or added to it fails the test as much as a wrong value does.
    const auto expected = nlohmann::json::parse(R"({
        "label": "main", "create": true, "url": "https://app.example.test/", "userAgent": null,
        "dragDropEnabled": true, "center": true, "x": null, "y": null, "width": 1280, "height": 800,
        "minWidth": 900, "minHeight": 600, "maxWidth": null, "maxHeight": null, "preventOverflow": null,
        "resizable": true, "maximizable": true, "minimizable": true, "closable": true,
        "title": "Ormentaplan", "fullscreen": false, "focus": true, "focusable": true,
        "transparent": false, "maximized": false, "visible": true, "decorations": true,
        "alwaysOnBottom": false, "alwaysOnTop": false, "visibleOnAllWorkspaces": false,
        "contentProtected": false, "skipTaskbar": false, "windowClassname": null, "theme": null,
        "titleBarStyle": "Overlay", "trafficLightPosition": null, "hiddenTitle": false,
        "acceptFirstMouse": false, "tabbingIdentifier": null, "additionalBrowserArgs": null,
        "shadow": true, "windowEffects": null, "incognito": false, "parent": null, "proxyUrl": null,
        "zoomHotkeysEnabled": false, "browserExtensionsEnabled": false, "useHttpsScheme": false,
        "devtools": null, "backgroundColor": null, "backgroundThrottling": null,
        "javascriptDisabled": false, "allowLinkPreview": true, "disableInputAccessoryView": false,
        "dataDirectory": null, "dataStoreIdentifier": null, "scrollBarStyle": "default"
    })");
    // Going through text gives the written description the same type as the expected one.
    // nlohmann::json keeps object keys sorted, so the order in which they were written does not
    // matter here.
    const auto written = nlohmann::json::parse(window_config_to_json(main).dump());
    EXPECT_EQ(written, expected) << written.dump(2);
}

TEST(Configuration, PluginSectionsInKeyOrderAndNullWhenAbsent) {
    const Configuration config = make_configuration(
        {"http://127.0.0.1:8123", "https://updates.test/{{target}}/{{current_version}}", "RWQkey"});
    // The address is passed without a path and comes out with the trailing slash of the root path.
    EXPECT_EQ(config.app.windows.front().url.value, "http://127.0.0.1:8123/");

    // Compared as text because the order of the keys is under test: `deep-link` before `updater`.
    // The placeholders in double braces must come through unfilled.
    EXPECT_EQ(
        config.plugins.dump(),
        R"({"deep-link":{"desktop":{"schemes":["ormentaplan"]}},)"
        R"("updater":{"endpoints":["https://updates.test/{{target}}/{{current_version}}"],"pubkey":"RWQkey"}})");

    EXPECT_EQ(config.plugin_config("deep-link"),
              json::Value::parse(R"({"desktop":{"schemes":["ormentaplan"]}})"));
    EXPECT_EQ(config.plugin_config("updater")["pubkey"], "RWQkey");
    // A section that does not exist gives a null value rather than an error.
    EXPECT_TRUE(config.plugin_config("notification").is_null());
    EXPECT_TRUE(config.plugin_config("Deep-Link").is_null()) << "lookup is by exact name";

    // The build as shipped carries an empty key.
    EXPECT_EQ(make_configuration(deployment).plugin_config("updater")["pubkey"], "");
}

TEST(PackageInfo, DescribesThePackage) {
    const PackageInfo package = make_package_info();
    EXPECT_EQ(package.name, "Ormentaplan");
    EXPECT_EQ(package.authors, "Ormentaplan GmbH");
    EXPECT_EQ(package.description, "Ormentaplan Desktop App");
    EXPECT_EQ(package.crate_name, "ormentaplan-desktop");
    // Parsing and printing again shows whether the text is already in the form that Version
    // writes.
    auto version = Version::parse(package.version);
    ASSERT_TRUE(version);
    // project(VERSION) must be canonical semver text, or the updater would compare another value.
    EXPECT_EQ(version->to_string(), build_version);
    // The package and the configuration come from separate functions, so their versions are
    // compared with each other as well.
    EXPECT_EQ(package.version, make_configuration(deployment).identity.version);
}

TEST(BuildContext, BundlesConfigurationPackageIconAndAssets) {
    test::AssetTable table;
    table.add("/index.html", "<!doctype html>");
    // 32 by 32 pixels of four bytes make the 4096 bytes that the context expects.
    std::vector<unsigned char> icon(32 * 32 * 4, 0xff);
    // One byte differs from the 0xff fill, so the check on rgba[1] below shows that the given
    // pixels arrive and keep their position.
    icon[1] = 0x10;

    auto context = BuildContext::create({deployment, table.assets(), icon, std::nullopt});
    ASSERT_TRUE(context) << context.error();
    // The first star opens the result and the second follows the pointer inside it, so the
    // assertion above has to come first.
    const BuildContext& c = **context;
    EXPECT_EQ(c.config.app.windows.front().url.value, "https://app.example.test/");
    EXPECT_EQ(c.package.crate_name, "ormentaplan-desktop");
    EXPECT_EQ(c.default_window_icon.width, 32u);
    EXPECT_EQ(c.default_window_icon.height, 32u);
    ASSERT_EQ(c.default_window_icon.rgba.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char>(c.default_window_icon.rgba[1]), 0x10);
    EXPECT_EQ(c.assets.get("/index.html"), "<!doctype html>");
    // Just the one asset added above is present; creating the context adds no entries.
    EXPECT_EQ(c.assets.keys().size(), 1u);
    EXPECT_EQ(c.pattern, BridgePattern::Brownfield);
}

TEST(BuildContext, RejectsAnIconOfTheWrongSize) {
    // No bytes, one byte either side of the required 4096, and the 16384 bytes of a 64 by 64
    // image, which has whole pixels but the wrong dimensions.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{4095}, std::size_t{4097}, std::size_t{64 * 64 * 4}}) {
        const std::vector<unsigned char> icon(size, 0xff);
        auto context = BuildContext::create({deployment, {}, icon, std::nullopt});
        ASSERT_FALSE(context) << size;
        // Looks for the required dimensions alone, so the rest of the message can be reworded
        // without touching this test.
        EXPECT_NE(context.error().find("32 x 32"), std::string::npos) << context.error();
    }
}

}  // namespace
}  // namespace orm
