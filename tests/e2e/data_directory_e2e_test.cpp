// SPDX-License-Identifier: Apache-2.0
// The real program's browsing data on users' machines: two instances on one data directory,
// damaged cookie files and a read-only data directory.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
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
namespace fs = std::filesystem;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
const std::string data_dir_name = "com.ormentaplan.desktop";
const std::string login_cookie = "login=signed-in";
const std::string second_instance_line = "is already running with the data directory";

// The hosted site: each load gets a number, reports the local-storage keys it finds and
// whether it came signed in, then stores a key of its own and says so. The first load without
// the login cookie signs the user in.
class Site {
  public:
    Site() : server_(serve_site()) {
        server_->route("/", [this](const HttpRequest& request) {
            const int n = ++loads_;
            const bool signed_in =
                request.header("cookie").value_or("").find(login_cookie) != std::string::npos;
            {
                std::lock_guard lock(mutex_);
                signed_in_[n] = signed_in;
            }
            HttpResponse response;
            if (!signed_in)
                response.headers.emplace_back("Set-Cookie",
                                              login_cookie + "; Path=/; Max-Age=86400; HttpOnly");
            response.body =
                "<!doctype html><title>Hosted</title><script>"
                "var n = " +
                std::to_string(n) +
                ";"
                "var keys = Object.keys(localStorage).sort();"
                "fetch('/found?n=' + n + '&keys=' + encodeURIComponent(keys.join(',')))"
                ".then(function () { localStorage.setItem('k' + n, 'v' + n);"
                " return fetch('/stored?n=' + n); });"
                "</script>";
            return response;
        });
        server_->route_page("/found", "ok");
        server_->route_page("/stored", "ok");
    }

    // Waits until load `n` has stored its key; returns the keys it found, or nullopt.
    std::optional<std::set<std::string>> wait_load(int n) {
        const std::string query = "n=" + std::to_string(n);
        if (!server_->wait_for("/stored", 30s, query)) return std::nullopt;
        for (const auto& request : server_->requests()) {
            if (request.path != "/found" || !request.query.starts_with(query + "&")) continue;
            std::set<std::string> keys;
            std::string list = request.query.substr(request.query.find("keys=") + 5);
            for (std::size_t pos = 0; !list.empty();) {
                const auto comma = list.find("%2C", pos);
                keys.insert(list.substr(pos, comma - pos));
                if (comma == std::string::npos) break;
                pos = comma + 3;
            }
            keys.erase("");
            return keys;
        }
        return std::nullopt;
    }

    bool signed_in(int n) {
        std::lock_guard lock(mutex_);
        return signed_in_[n];
    }
    int loads() const { return loads_; }

  private:
    std::unique_ptr<HttpServer> server_;
    std::atomic<int> loads_{0};
    std::mutex mutex_;
    std::map<int, bool> signed_in_;
};

struct Running {
    std::unique_ptr<ChildProcess> process;
    unsigned long window = 0;
};

class TwoInstances : public ::testing::Test {
  protected:
    // Starts the program and waits until its page has stored its key; `n` is the load number.
    Running start(int n, std::set<std::string>* found = nullptr) {
        Running app{start_program(user, program)};
        auto window = x11.find_window("Ormentaplan", app.process->pid(), 30s);
        EXPECT_TRUE(window) << app.process->stderr_text();
        app.window = window.value_or(0);
        auto keys = site.wait_load(n);
        EXPECT_TRUE(keys) << "load " << n << " did not finish\n" << app.process->stderr_text();
        if (found && keys) *found = *keys;
        return app;
    }

    static void expect_ends(Running& app) {
        const auto status = app.process->wait(20s);
        ASSERT_TRUE(status) << "did not end after the close request";
        EXPECT_EQ(*status, 0) << app.process->stderr_text();
    }

    // One trial: the first instance sees every key the first instances of earlier trials
    // stored and none of the second instances'; the second comes up signed in and says once
    // that it keeps nothing.
    void trial(std::set<std::string>& kept, bool close_together) {
        const int first_n = site.loads() + 1;
        std::set<std::string> found;
        Running first = start(first_n, &found);
        EXPECT_EQ(found, kept);
        if (first_n > 1) {
            EXPECT_TRUE(site.signed_in(first_n));
        }
        kept.insert("k" + std::to_string(first_n));

        const int second_n = first_n + 1;
        Running second = start(second_n, &found);
        EXPECT_TRUE(site.signed_in(second_n)) << "the second window is signed out";
        EXPECT_TRUE(found.empty()) << "the second window reads the first one's live store";

        if (close_together) {
            x11.request_close(first.window);
            x11.request_close(second.window);
        } else {
            x11.request_close(second.window);
            expect_ends(second);
            x11.request_close(first.window);
        }
        expect_ends(first);
        expect_ends(second);
        const std::string err = second.process->stderr_text();
        const auto line = err.find(second_instance_line);
        EXPECT_NE(line, std::string::npos) << err;
        EXPECT_EQ(err.find(second_instance_line, line + 1), std::string::npos) << err;
        EXPECT_EQ(first.process->stderr_text().find(second_instance_line), std::string::npos);
    }

    void run_trials(bool close_together) {
        std::set<std::string> kept;
        for (int t = 1; t <= 10 && !HasFatalFailure(); ++t) {
            SCOPED_TRACE("trial " + std::to_string(t));
            trial(kept, close_together);
        }
        std::set<std::string> found;
        Running last = start(site.loads() + 1, &found);
        EXPECT_EQ(found, kept);
        EXPECT_TRUE(fs::is_directory(user.data_home() / data_dir_name / "localstorage"));
        x11.request_close(last.window);
        expect_ends(last);
    }

    UserHome user;
    Site site;
    X11Client x11;
};

TEST_F(TwoInstances, ClosedTogetherLoseNothing) {
    run_trials(true);
}

TEST_F(TwoInstances, SecondClosedFirstLosesNothing) {
    run_trials(false);
}

// A cookie file that a crash left zero-filled or that holds garbage is put aside before the
// engine reads it, so cookies set afterwards are there at the next start.
TEST(DamagedCookieFile, IsPutAsideAndCookiesPersistAgain) {
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"zero-filled", std::string(8192, '\0')},
        {"garbage", "\x89PNG\r\n\x1a\n not a cookie file\n\x01\x02\x03\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserHome user;
        Site site;
        X11Client x11;
        const fs::path data = user.data_home() / data_dir_name;
        fs::create_directories(data);
        write_file(data / "cookies", c.content);
        for (int n = 1; n <= 2; ++n) {
            auto app = start_program(user, program);
            const auto window = x11.find_window("Ormentaplan", app->pid(), 30s);
            ASSERT_TRUE(window) << app->stderr_text();
            ASSERT_TRUE(site.wait_load(n)) << app->stderr_text();
            x11.request_close(*window);
            ASSERT_TRUE(app->wait(20s));
            const std::string err = app->stderr_text();
            if (n == 1) {
                EXPECT_NE(err.find("could not be read and was moved to"), std::string::npos) << err;
            } else {
                EXPECT_TRUE(site.signed_in(2)) << "the cookie set after the damage was lost";
                EXPECT_EQ(err.find("could not be read"), std::string::npos) << err;
            }
        }
        // The damaged file is kept as it was, beside the fresh one.
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(data)) {
            if (entry.path().filename().string().starts_with("cookies.damaged-"))
                aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_file(aside[0]), c.content);
    }
}

// A lock file that cannot be taken (a link in its place, followed by nothing) keeps the window
// off the store, as a second instance would be, and leaves the link and its target alone.
TEST(DataDirectoryLock, ALockThatCannotBeTakenKeepsTheWindowOffTheStore) {
    UserHome user;
    Site site;
    X11Client x11;
    const fs::path data = user.data_home() / data_dir_name;
    fs::create_directories(data);
    const fs::path target = user.root.path() / "elsewhere";
    write_file(target, "not ours");
    struct Case {
        const char* what;
        fs::path link_to;
    };
    const Case cases[] = {
        {"a link to another file", target},
        {"a dangling link", user.root.path() / "missing"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data / "lock");
        fs::create_symlink(c.link_to, data / "lock");
        auto app = start_program(user, program);
        const auto window = x11.find_window("Ormentaplan", app->pid(), 30s);
        ASSERT_TRUE(window) << app->stderr_text();
        ASSERT_TRUE(site.wait_load(++n)) << app->stderr_text();
        x11.request_close(*window);
        ASSERT_TRUE(app->wait(20s));
        const std::string err = app->stderr_text();
        EXPECT_NE(err.find(second_instance_line), std::string::npos) << err;
        // Nothing of the store was written: the page's key went to memory only.
        EXPECT_FALSE(fs::exists(data / "localstorage")) << err;
        EXPECT_TRUE(fs::is_symlink(data / "lock"));
        EXPECT_EQ(fs::read_symlink(data / "lock"), c.link_to);
    }
    EXPECT_EQ(read_file(target), "not ours");
    EXPECT_FALSE(fs::exists(user.root.path() / "missing"));
}

// A data directory the program may not write to still opens, and says once that nothing is kept.
TEST(ReadOnlyDataDirectory, IsNamedOnceOnStandardError) {
    UserHome user;
    Site site;
    X11Client x11;
    const fs::path data = user.data_home() / data_dir_name;
    for (int n = 1; n <= 2; ++n) {
        std::vector<std::string> argv;
        if (n == 2) argv = {"bwrap", "--dev-bind", "/", "/", "--ro-bind", data, data};
        argv.push_back(program);
        ChildProcess app(argv, user.environment(), user.logs());
        // The program's own window: the last run's can still be on the screen for a moment
        // after that program has ended.
        const auto window = x11.find_window("Ormentaplan", app.pid(), 30s);
        ASSERT_TRUE(window) << app.stderr_text();
        ASSERT_TRUE(site.wait_load(n)) << app.stderr_text();
        x11.request_close(*window);
        const auto status = app.wait(20s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << app.stderr_text();
        const std::string err = app.stderr_text();
        const std::string line = "The data directory " + data.string() + " is read-only";
        const auto at = err.find(line);
        if (n == 1) {
            EXPECT_EQ(at, std::string::npos) << err;
        } else {
            ASSERT_NE(at, std::string::npos) << err;
            EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
            // Reading what is there still works: the stored login comes along.
            EXPECT_TRUE(site.signed_in(2));
        }
    }
}

}  // namespace
}  // namespace orm::test
