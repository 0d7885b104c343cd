// SPDX-License-Identifier: Apache-2.0
// A second window of the program while the first runs keeps nothing, and says so in the window.

#include <gtest/gtest.h>

#include "tests/support/accessibility.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Two instances of the program run with the same home and environment, and their windows are read
// through the accessibility bus, as a screen reader would. The first must be up before the second
// starts, because the notice depends on finding it running. The test then checks the second
// window's notice, its absence in the first, and that dismissing it leaves the page in place.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

bool has_notice(const std::vector<Accessible>& tree) {
    // A hidden bar may stay in the tree, so only one that is showing counts.
    for (const auto& node : tree) {
        if (node.showing && node.role == "info bar") return true;
    }
    return false;
}

TEST(SecondWindow, SaysInTheWindowThatItKeepsNothingUntilDismissed) {
    UserHome user;
    auto site = serve_site();
    site->route_page("/", "<!doctype html><title>Hosted</title>");
    X11Client x11;
    Environment env = user.environment();
    AccessibilityBus a11y(user);
    // Both programs need the bus's variables from their start, so these are merged in before
    // either is launched.
    for (const auto& [key, value] : a11y.environment()) env[key] = value;
    auto first = start_program(user, program, {}, env);
    ASSERT_TRUE(x11.find_window("Ormentaplan", first->pid(), 30s));
    auto second = start_program(user, program, {}, env);
    ASSERT_TRUE(x11.find_window("Ormentaplan", second->pid(), 30s));

    // Kept outside the lambda so that the last tree polled serves the label check and the failure
    // messages.
    std::vector<Accessible> tree;
    ASSERT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(second->pid());
            return has_notice(tree);
        },
        15s))
        << describe(tree);
    EXPECT_TRUE(shows(tree, "label",
                      "Ormentaplan ist bereits geöffnet. Dieses zweite Fenster startet angemeldet, "
                      "behält aber nichts: Was Sie hier speichern oder einstellen, ist nach dem "
                      "Schließen verloren."))
        << describe(tree);
    const auto first_tree = a11y.tree(first->pid());
    // Shows that the first window's tree was really read; an empty one would also hold no notice.
    EXPECT_TRUE(shows(first_tree, "frame", "Ormentaplan")) << describe(first_tree);
    EXPECT_FALSE(has_notice(first_tree));

    ASSERT_TRUE(a11y.press(second->pid(), "Ausblenden")) << describe(tree);
    EXPECT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(second->pid());
            // The page must be there too, since a tree that came back empty would pass for a
            // dismissed notice.
            return !has_notice(tree) && shows(tree, "document web", "Hosted");
        },
        15s))
        << describe(tree);
}

}  // namespace
}  // namespace orm::test
