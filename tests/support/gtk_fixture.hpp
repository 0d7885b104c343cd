// SPDX-License-Identifier: Apache-2.0
#pragma once
// Real GTK windows built by the host under the test X server, and plugin calls with a recorded
// answer. Tests skip when there is no display.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/window/host.hpp"
#include "runtime/plugin/channel.hpp"
#include "runtime/plugin/invocation.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::test {

// The one answer of an invocation.
struct Answer {
    bool answered = false;
    bool ok = false;
    nlohmann::json value;  // the result, or the rejection value
    std::string error() const {
        return !ok && value.is_string() ? value.get<std::string>() : std::string();
    }
};

// Messages sent on page channels, by callback id.
class RecordingChannels : public ChannelSink {
  public:
    void send(std::uint32_t callback, std::optional<std::uint32_t>, bool,
              std::string data) override {
        messages.emplace_back(callback, std::move(data));
    }
    void end(std::uint32_t, std::uint32_t) override {}
    std::vector<std::pair<std::uint32_t, std::string>> messages;
};

class QuietDelegate : public host::HostDelegate {
  public:
    void window_created(std::string_view) override {}
    void webview_created(std::string_view) override {}
    void webview_destroyed(std::string_view) override {}
    bool allow_navigation(std::string_view, std::string_view) override { return true; }
    void page_load(std::string_view, std::string_view, PageLoadEvent) override {}
    void window_event(const WindowEvent&, bool&) override {}
    void all_windows_destroyed() override {}
};

// GDK_SCALE of this run (the suite runs at 1 and at 2).
int test_scale();

class GtkHostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    struct WindowOptions {
        int width = 400, height = 300;
        bool visible = true;
        bool resizable = true;
        bool decorations = true;
        bool closable = true;
        std::string title = "Families";
    };
    // A window with a web view of the same label, on about:blank.
    GtkWindow* open_window(const std::string& label, WindowOptions options);
    GtkWindow* open_window(const std::string& label) { return open_window(label, WindowOptions{}); }

    Answer call(Plugin& plugin, const std::string& command, const nlohmann::json& args,
                const std::string& caller = "main");

    // Runs the main loop until `done` holds; false after the timeout.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void pump(std::chrono::milliseconds duration);

    // What the X server says about a window: root position and size, physical pixels.
    struct XRect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    XRect x_geometry(GtkWindow* window);
    std::pair<int, int> x_screen_size();
    // Moves the pointer to a root position in physical pixels.
    void warp_pointer(int x, int y);

    QuietDelegate delegate_;
    std::unique_ptr<host::Host> host_;
    std::shared_ptr<RecordingChannels> channels_ = std::make_shared<RecordingChannels>();
};

}  // namespace orm::test
