// SPDX-License-Identifier: Apache-2.0
// The real program when the engine's web process behind its page ends: the page comes back by
// itself, and after a run of crashes our own page offers to try again.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
// The hosted site paints itself in a colour none of our pages has, and says when it has run.
const std::string hosted_page =
    "<!doctype html><title>Hosted</title><body style='background:#204080'>"
    "<h1>Hosted test page</h1><script>fetch('/beacon?history=' + history.length)</script>";
constexpr std::uint32_t site_colour = 0x204080;
constexpr std::uint32_t our_page_colour = 0xf7f2eb;
constexpr std::uint32_t our_accent_colour = 0xb87a1a;  // the mark and the button

// The engine's web processes among the program's descendants (a sandbox may stand between).
std::vector<int> web_processes(int program_pid) {
    std::vector<int> found, parents{program_pid};
    for (int depth = 0; depth < 4 && !parents.empty(); ++depth) {
        std::vector<int> next;
        for (int parent : parents) {
            for (int child : child_pids(parent)) {
                const std::string comm = read_file("/proc/" + std::to_string(child) + "/comm");
                if (comm.starts_with("WebKitWebProces")) found.push_back(child);
                next.push_back(child);
            }
        }
        parents = std::move(next);
    }
    return found;
}

class WebProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", hosted_page);
        site->route_page("/beacon", "ok");
        app = start_program(user, program);
        const auto found = x11.find_window("Ormentaplan", app->pid(), 30s);
        ASSERT_TRUE(found) << app->stderr_text();
        window = *found;
        ASSERT_TRUE(wait_until([&] { return beacons() == 1; }, 30s));
        ASSERT_TRUE(shows(site_colour, 10s));
    }

    // Kills the one web process and waits for the next to start.
    bool kill_web_process() {
        const auto before = web_processes(app->pid());
        if (before.size() != 1) {
            ADD_FAILURE() << before.size() << " web processes";
            return false;
        }
        ::kill(before.front(), SIGKILL);
        return wait_until(
            [&] {
                const auto now = web_processes(app->pid());
                return now.size() == 1 && now.front() != before.front();
            },
            5s);
    }

    std::size_t beacons() const {
        const auto requests = site->requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(),
                          [](const HttpRequest& r) { return r.path == "/beacon"; }));
    }

    bool shows(std::uint32_t colour, std::chrono::milliseconds timeout) {
        return wait_until([&] { return x11.pixel(window, 20, 20) == colour; }, timeout);
    }

    // Our page, not just an empty view in our background colour: the accent down the middle.
    bool shows_our_page(std::chrono::milliseconds timeout) {
        return wait_until(
            [&] {
                if (x11.pixel(window, 20, 20) != our_page_colour) return false;
                for (int y = 200; y < 600; y += 2) {
                    if (x11.pixel(window, 640, y) == our_accent_colour) return true;
                }
                return false;
            },
            timeout);
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<ChildProcess> app;
    X11Client x11;
    unsigned long window = 0;
};

TEST_F(WebProcess, AKilledPageIsBackWithinFiveSeconds) {
    ASSERT_TRUE(kill_web_process());
    EXPECT_TRUE(wait_until([&] { return beacons() == 2; }, 5s));
    EXPECT_TRUE(shows(site_colour, 5s));
    EXPECT_TRUE(app->running());
    // The page came back in its place: no second entry in the history.
    EXPECT_EQ(site->requests().back().query, "history=1");
}

TEST_F(WebProcess, AFourthCrashWithinAMinuteShowsOurPageWhoseButtonBringsTheSiteBack) {
    for (std::size_t kill = 1; kill <= 3; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_TRUE(kill_web_process());
        ASSERT_TRUE(wait_until([&] { return beacons() == kill + 1; }, 5s));
    }
    ASSERT_TRUE(kill_web_process());
    EXPECT_TRUE(shows_our_page(5s));
    EXPECT_EQ(beacons(), 4u) << "the site was loaded a fourth time";

    // Our page keeps the site's address: its button brings the site.
    ChildProcess key({"xdotool", "mousemove", "--window", std::to_string(window), "640", "400",
                      "key", "Tab", "Return"},
                     current_environment(), user.logs());
    ASSERT_EQ(key.wait(10s), 0);
    EXPECT_TRUE(wait_until([&] { return beacons() == 5; }, 10s));
    EXPECT_TRUE(shows(site_colour, 10s));
}

}  // namespace
}  // namespace orm::test
