// SPDX-License-Identifier: Apache-2.0
// Work deferred to the main loop for a web view runs only while that web view exists: posted
// from the main thread or a worker, it does nothing once the web view was destroyed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/main_loop.hpp"
#include "tests/support/gtk_fixture.hpp"

namespace orm::test {
namespace {

class LifetimeGuard : public GtkHostTest {};

TEST_F(LifetimeGuard, WorkPostedForADestroyedWebViewDoesNothing) {
    open_window("doomed", {.visible = false});
    open_window("kept", {.visible = false});
    auto ran = std::make_shared<std::vector<std::string>>();
    // Every deferred function holds this; its count shows the functions were released.
    auto held = std::make_shared<int>(0);

    auto post_both_ways = [&](const std::string& label) {
        const host::Lease::Guard guard = host_->webview_guard(label);
        host::post_to_main(guard, [ran, held, label] { ran->push_back(label + " main"); });
        std::thread worker([&] {
            host::post_to_main(guard, [ran, held, label] { ran->push_back(label + " worker"); });
        });
        worker.join();
        return guard;
    };
    const auto doomed = post_both_ways("doomed");
    post_both_ways("kept");

    gtk_widget_destroy(GTK_WIDGET(host_->gtk_window("doomed")));
    ASSERT_FALSE(host_->has_webview("doomed"));
    host::run_on_main(doomed, [ran, held] { ran->push_back("doomed now"); });
    host::run_on_main(host_->webview_guard("kept"), [ran, held] { ran->push_back("kept now"); });
    // A label that names no web view guards nothing.
    host::post_to_main(host_->webview_guard("never"), [ran, held] { ran->push_back("never"); });

    ASSERT_TRUE(pump_until([&] { return held.use_count() == 1; }));
    EXPECT_EQ(*ran, (std::vector<std::string>{"kept now", "kept main", "kept worker"}));
}

}  // namespace
}  // namespace orm::test
