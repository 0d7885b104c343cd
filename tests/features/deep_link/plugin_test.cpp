// SPDX-License-Identifier: Apache-2.0
// The plugin's set-up: configuration, the start-up link, its event and get_current.

#include <gtest/gtest.h>

#include "features/deep_link/core/deep_link_config.hpp"
#include "features/deep_link/deep_link_plugin.hpp"
#include "tests/features/deep_link/plugin_harness.hpp"

namespace orm::test {
namespace {

// Runs setup with different pairs of start-up arguments and configuration section, then asks
// get_current which link was kept. Where announcements matter, the emit dependency is a lambda
// that records or counts its calls, so an announced link can be told from a silent set-up. The
// arguments must be in the environment before setup runs, because the link is announced during
// that call.
const nlohmann::json configured = {{"desktop", {{"schemes", {"ormentaplan"}}}}};

struct Emitted {
    std::string event;
    nlohmann::json payload;
};

TEST(DeepLinkPlugin, AnnouncesTheStartUpLinkOnceAndAnswersItAfterwards) {
    // Declared before the plugin, so it is destroyed after it: the emit lambda holds it by
    // reference.
    std::vector<Emitted> emitted;
    features::DeepLinkDeps deps;
    deps.emit = [&](std::string_view event, const nlohmann::json& payload) {
        emitted.push_back({std::string(event), payload});
    };
    auto plugin = features::make_deep_link_plugin(deps);
    TestApp app;
    app.environment_.args = {"/usr/bin/ormentaplan-desktop", "ormentaplan://open/42"};
    ASSERT_TRUE(plugin->setup(app, configured));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].event, "deep-link://new-url");
    EXPECT_EQ(emitted[0].payload, nlohmann::json({"ormentaplan://open/42"}));
    EXPECT_EQ(invoke(*plugin, "get_current", nlohmann::json::object()),
              nlohmann::json({{"ok", {"ormentaplan://open/42"}}}));
    EXPECT_EQ(invoke(*plugin, "nope", nlohmann::json::object()),
              nlohmann::json({{"unknown command", "nope"}}));
}

TEST(DeepLinkPlugin, SetUpWithoutALinkOrSectionLeavesTheSlotEmpty) {
    // Each row takes away one condition: a matching link but a null section, a configured scheme
    // but an https link, and a configured scheme with no argument after the program name.
    const struct {
        std::vector<std::string> args;
        nlohmann::json section;
    } cases[] = {
        {{"prog", "ormentaplan://open/42"}, nullptr},
        {{"prog", "https://example.com/"}, configured},
        {{"prog"}, configured},
    };
    for (const auto& c : cases) {
        int emits = 0;
        features::DeepLinkDeps deps;
        deps.emit = [&](std::string_view, const nlohmann::json&) { ++emits; };
        auto plugin = features::make_deep_link_plugin(deps);
        TestApp app;
        app.environment_.args = c.args;
        ASSERT_TRUE(plugin->setup(app, c.section));
        EXPECT_EQ(emits, 0);
        EXPECT_EQ(invoke(*plugin, "get_current", nlohmann::json::object()),
                  nlohmann::json({{"ok", nullptr}}));
    }
}

TEST(DeepLinkPlugin, ASectionOfTheWrongShapeFailsSetUp) {
    auto plugin = features::make_deep_link_plugin();
    TestApp app;
    app.environment_.args = {"prog", "ormentaplan://open/42"};
    // Here "desktop" holds a string instead of an object. The link in the arguments is a valid
    // one, so the failure comes from the section alone.
    const Status set_up = plugin->setup(app, {{"desktop", "ormentaplan"}});
    ASSERT_FALSE(set_up);
    EXPECT_EQ(set_up.error(), deep_link::desktop_protocol_mismatch_message);
}

}  // namespace
}  // namespace orm::test
