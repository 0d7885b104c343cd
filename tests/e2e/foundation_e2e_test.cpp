// SPDX-License-Identifier: Apache-2.0
// The real program under the test's X server: start-up, the main window, browsing data,
// closing, automation, and the app-local scheme seen from pages.

#include <gtest/gtest.h>

#include <filesystem>

#include "build_version.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/webdriver.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// The tests below start the built program against a small web server and judge it from outside:
// exit status, output, files in the user's home, its X window, and the requests the server
// receives. The hosted page reports back through `/beacon`, so waiting for that request is how a
// test knows the page has run. Tests on `Program` start the process directly and can read its exit
// status. Tests on `Automated` let a WebDriver session start it, so they can also run script in
// the page. In both, the site has to be up before the program starts.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
const std::string data_dir_name = "com.ormentaplan.desktop";

// The hosted site of the test build: a page that reports its load with a beacon.
const std::string hosted_page = R"(<!doctype html><html><head><title>Hosted</title></head><body>
<h1>Hosted test page</h1>
<script>
  document.title = 'Changed by the page';
  window.addEventListener('load', () => fetch('/beacon?loaded=' + encodeURIComponent(location.href)));
</script></body></html>)";

// Fixture for tests that launch the program themselves. GoogleTest builds a new fixture object for
// each test, so cookies and data left by one test are not seen by the next. Within one test,
// several runs share the same home, and the cookie test relies on that.
class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route("/", [](const HttpRequest&) {
            HttpResponse response;
            response.body = hosted_page;
            // `Max-Age` makes this a persistent cookie. Without it, it would be a session cookie,
            // which need not outlive the first run, and the second run could not expect it back.
            response.headers.emplace_back("Set-Cookie", "session=kept; Path=/; Max-Age=86400");
            return response;
        });
        site->route_page("/beacon", "ok");
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
};

TEST_F(Program, WithoutADisplayFailsWithStatus101) {
    Environment env = user.environment();
    // Both variables have to go, since GTK can use either an X11 or a Wayland display and would
    // start if one were left.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    auto app = start_program(user, program, {}, env);
    const auto status = app->wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 101);
    EXPECT_NE(app->stderr_text().find("Failed to initialize gtk backend!"), std::string::npos)
        << app->stderr_text();
    // A start that fails this early must leave no trace in the home, so the data directory may
    // only be created after GTK is up.
    EXPECT_FALSE(std::filesystem::exists(user.data_home() / data_dir_name));
}

// --version and --help are answered before GTK starts, so they work without a display; any
// other argument list, however close, still starts the window (and here fails for want of one).
TEST_F(Program, AnswersVersionAndHelpAloneWithoutStartingGtk) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start;
    };
    // Status 0 rows compare the start of stdout with `out_start`; in the 101 rows that field stays
    // empty and is not looked at. The last four rows are near misses: two known options together,
    // a trailing `=`, a short form, and a link that merely ends in `--version`. The double braces
    // around `target` and `current_version` are literal text in the expected output.
    const std::vector<Case> cases = {
        {{"--version"},
         0,
         "Ormentaplan " + std::string(build_version) +
             "\nLicence: Apache License 2.0 (Apache-2.0)"
             "\nUpdates: https://127.0.0.1:9/api/v1/desktop-update/{{target}}/{{current_version}}"
             "\nUpdates: none (built without a release key)\n"},
        {{"--help"}, 0, "Usage: ormentaplan-desktop-e2e [LINK]\n"},
        {{"--version", "--help"}, 101, ""},
        {{"--version="}, 101, ""},
        {{"-v"}, 101, ""},
        {{"ormentaplan://projekte/--version"}, 101, ""},
    };
    Environment env = user.environment();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " (" + std::to_string(c.args.size()) + " arguments)");
        auto app = start_program(user, program, c.args, env);
        const auto status = app->wait(30s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, c.status) << app->stderr_text();
        // An answered option must leave stderr empty, so even a stray GTK warning fails the row.
        // For the rest, the GTK message proves that the program went on to the normal start, not
        // that it rejected the argument.
        if (c.status == 0) {
            EXPECT_TRUE(app->stdout_text().starts_with(c.out_start)) << app->stdout_text();
            EXPECT_EQ(app->stderr_text(), "");
        } else {
            EXPECT_NE(app->stderr_text().find("Failed to initialize gtk backend!"),
                      std::string::npos)
                << app->stderr_text();
        }
    }
    // Checked once after all the rows, because they share one home: neither an answered option nor
    // a failed start may create the directory.
    EXPECT_FALSE(std::filesystem::exists(user.data_home() / data_dir_name));
}

TEST_F(Program, OpensTheMainWindowCentredWithItsTitleSizeAndIcon) {
    auto app = start_program(user, program);
    X11Client x11;
    const auto window = x11.find_window("Ormentaplan", app->pid(), 30s);
    ASSERT_TRUE(window) << app->stderr_text();
    // The page sets its title while loading and sends the beacon from its load handler. Once the
    // beacon is here the title change has happened, which gives the title check at the end its
    // meaning.
    ASSERT_TRUE(site->wait_for("/beacon", 30s));

    const auto geometry = x11.geometry(*window);
    EXPECT_EQ(geometry.width, 1280);
    EXPECT_EQ(geometry.height, 800);
    // The test screen is 1920 x 1080 with no panels.
    EXPECT_EQ(geometry.x, (1920 - 1280) / 2);
    // Centred means half of the free space on each side: x is (1920 - 1280) / 2 = 320 and y is
    // (1080 - 800) / 2 = 140.
    EXPECT_EQ(geometry.y, (1080 - 800) / 2);
    const auto hints = x11.size_hints(*window);
    EXPECT_TRUE(hints.has_min);
    EXPECT_EQ(hints.min_width, 900);
    EXPECT_EQ(hints.min_height, 600);
    const auto icon = x11.icon_size(*window);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->first, 32u);
    EXPECT_EQ(icon->second, 32u);
    // The page renamed its document; no handler carries that to the window.
    EXPECT_EQ(x11.title(*window), "Ormentaplan");
}

TEST_F(Program, LoadsTheSiteKeepsCookiesAcrossRunsAndEndsWithZeroOnClose) {
    // The first run stores the cookie and the second must send it back. The same `user` serves
    // both runs, so the only link between the two processes is what the first one wrote to the
    // home.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        auto app = start_program(user, program);
        X11Client x11;
        const auto window = x11.find_window("Ormentaplan", app->pid(), 30s);
        ASSERT_TRUE(window) << app->stderr_text();
        // The beacon of the first run has already been received when the second starts. The extra
        // text `second`, which only the replaced page puts into its query, keeps that old request
        // from being taken for the new one.
        const auto beacon = site->wait_for("/beacon", 30s, run == 0 ? "" : "second");
        if (run == 0) {
            ASSERT_TRUE(beacon);
            EXPECT_NE(beacon->query.find("http%3A%2F%2F127.0.0.1%3A" +
                                         std::to_string(site->port()) + "%2F"),
                      std::string::npos)
                << beacon->query;
            EXPECT_TRUE(std::filesystem::is_directory(user.data_home() / data_dir_name));
            // Replaces the page for the second run, after the first has loaded it. The new answer
            // sets no cookie and only echoes the one it received, so a value reported by the
            // second run must come from stored data.
            site->route("/", [](const HttpRequest& request) {
                HttpResponse response;
                const auto cookie = request.headers.find("cookie");
                response.body =
                    "<script>fetch('/beacon?second=' + encodeURIComponent(" +
                    std::string(cookie == request.headers.end() ? "'none'"
                                                                : "'" + cookie->second + "'") +
                    "))</script>";
                return response;
            });
        } else {
            ASSERT_TRUE(beacon);
            // `session=kept` arrives encoded as `session%3Dkept`. A request without a cookie would
            // report `none` and fail here.
            EXPECT_NE(beacon->query.find("session%3Dkept"), std::string::npos) << beacon->query;
        }
        // Asks the window to close instead of killing the process, so the program goes through its
        // own shutdown. The next run starts only after this one has ended.
        x11.request_close(*window);
        const auto status = app->wait(20s);
        ASSERT_TRUE(status.has_value()) << "the close request did not end the program";
        EXPECT_EQ(*status, 0) << app->stderr_text();
    }
    EXPECT_TRUE(std::filesystem::exists(user.data_home() / data_dir_name / "cookies"));
}

// The page calls `window.close()` only after the beacon has been answered. The test can therefore
// tell a page that never loaded, where the beacon is missing, from a window that stayed open,
// where the wait for the exit status runs out.
TEST_F(Program, APageThatClosesItselfEndsTheProgramAsTheCloseButtonDoes) {
    // The first page has no history, so the engine lets the page close its web view.
    site->route_page("/",
                     "<!doctype html><title>Closing</title><script>"
                     "window.addEventListener('load', () => fetch('/beacon').then(() => "
                     "window.close()));</script>");
    auto app = start_program(user, program);
    ASSERT_TRUE(site->wait_for("/beacon", 30s)) << app->stderr_text();
    const auto status = app->wait(20s);
    ASSERT_TRUE(status.has_value()) << "an empty window stayed open";
    EXPECT_EQ(*status, 0) << app->stderr_text();
}

TEST_F(Program, LeavesGtkOptionsOnTheCommandLineAlone) {
    // GTK would fail on this display name or module if it read the command line.
    auto app = start_program(user, program, {"--display=:4242", "--gtk-module=nonexistent-module"});
    X11Client x11;
    EXPECT_TRUE(x11.find_window("Ormentaplan", app->pid(), 30s)) << app->stderr_text();
    EXPECT_TRUE(site->wait_for("/beacon", 30s));
}

TEST_F(Program, RefusesAutomationUnlessAskedFor) {
    Environment env = user.environment();
    // Automation is off for `yes`, while the `Automated` fixture gets its session with `true`. A
    // variable that is merely set must not be enough.
    env["SHELL_WEBVIEW_AUTOMATION"] = "yes";
    WebDriver driver(env, user.logs());
    const auto reply = driver.start_session(program, {}, 15s);
    EXPECT_FALSE(reply.ok());
}

// Fixture for tests that need to look inside the page. The driver process starts the program, so
// the program is found as the driver's child and not through a process handle of the test.
// `driver` belongs to the derived class and is destroyed before the site and the home, which the
// running program still uses.
class Automated : public Program {
  protected:
    void SetUp() override {
        Program::SetUp();
        Environment env = user.environment();
        env["SHELL_WEBVIEW_AUTOMATION"] = "true";
        driver = std::make_unique<WebDriver>(env, user.logs());
        const auto reply = driver->start_session(program);
        ASSERT_TRUE(reply.ok()) << reply.value.dump() << driver->driver_process().stderr_text();
        driver->set_script_timeout(20s);
        // A session can exist before the site has finished loading. Waiting for both the origin
        // and the ready state keeps a test from running its script in an earlier document.
        ASSERT_TRUE(driver->wait_for_script(
            "return document.readyState === 'complete' && location.origin === '" + site->origin() +
                "'",
            30s));
    }

    // Runs `fetch` inside the current page, so the page's origin and the CORS rules apply.
    // WebDriver adds its callback as the last argument, which the script calls `done`. A rejected
    // fetch is still a successful script call: it returns an object with `error` in place of
    // `status`, `type` and `body`, so callers have to check for that key.
    nlohmann::json fetch_from_page(const std::string& url) {
        const auto reply = driver->execute_async(R"(
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(async (r) => done({
                status: r.status, type: r.headers.get('content-type'), body: await r.text()
            })).catch((e) => done({ error: String(e) }));)",
                                                 nlohmann::json::array({url}));
        EXPECT_TRUE(reply.ok()) << reply.value.dump();
        return reply.value;
    }

    std::unique_ptr<WebDriver> driver;
};

TEST_F(Automated, ServesTheLoaderPageForEveryLocalPath) {
    for (const char* url :
         {"shell://localhost", "shell://localhost/", "shell://localhost/index.html?x=1#y",
          "shell://localhost/anything/at/all", "shell://localhost/%E2%82%AC"}) {
        SCOPED_TRACE(url);
        const auto result = fetch_from_page(url);
        ASSERT_FALSE(result.contains("error")) << result.dump();
        EXPECT_EQ(result["status"], 200);
        EXPECT_EQ(result["type"], "text/html");
        const std::string body = result["body"];
        EXPECT_NE(body.find("Ormentaplan wird geladen\u2026"), std::string::npos);
        EXPECT_NE(body.find("<html lang=\"de\">"), std::string::npos);
        // The loader page must contain the address of this test's own server, port included, as
        // the target of its redirect.
        EXPECT_NE(body.find("location.replace(\"" + site->origin() + "/\")"), std::string::npos);
    }
}

TEST_F(Automated, NamesOnlyTheWindowOriginInTheCorsHeader) {
    // The same hosted page on another origin may not read app-local responses.
    ASSERT_TRUE(driver->navigate("http://localhost:" + std::to_string(site->port()) + "/").ok());
    const auto result = fetch_from_page("shell://localhost/");
    EXPECT_TRUE(result.contains("error")) << result.dump();
}

TEST_F(Automated, LoaderPageRedirectsToTheSite) {
    const auto before = site->requests().size();
    driver->navigate("shell://localhost/settings");
    ASSERT_TRUE(driver->wait_for_script(
        "return location.origin === '" + site->origin() + "' && document.readyState === 'complete'",
        30s));
    bool reloaded = false;
    const auto requests = site->requests();
    // The start of the session has already requested `/`, so only requests logged after `before`
    // count as proof of the redirect.
    for (auto i = before; i < requests.size(); ++i) reloaded |= requests[i].path == "/";
    EXPECT_TRUE(reloaded);
    // replace() leaves no history entry for the loader page.
    const auto length = driver->execute("return history.length");
    // The first site page is one entry and the navigation to the loader adds a second, which
    // `replace()` overwrites with the site. A plain assignment to `location` could leave three.
    EXPECT_EQ(length.value, 2) << length.value.dump();
}

TEST_F(Automated, MouseBackButtonGoesBackUnlessThePageCancelsIt) {
    ASSERT_TRUE(driver->navigate("shell://localhost/blank?first").ok());
    ASSERT_TRUE(driver->navigate("shell://localhost/blank?second").ok());
    // The window is looked up by process id, and the program is the only child the driver may have
    // at this point. With more than one, the first could be the wrong process.
    const auto children = child_pids(driver->driver_process().pid());
    ASSERT_EQ(children.size(), 1u);
    X11Client x11;
    const auto window = x11.find_window("Ormentaplan", children.front(), 10s);
    ASSERT_TRUE(window);
    // Sends a real X click at 200, 200 within the window, so it takes the same path as a user's
    // mouse. X buttons 8 and 9 are back and forward; the page sees back as DOM button 3.
    const auto click = [&](int button) {
        ChildProcess xdotool({"xdotool", "mousemove", "--window", std::to_string(*window), "200",
                              "200", "click", std::to_string(button)},
                             current_environment(), user.logs());
        ASSERT_EQ(xdotool.wait(10s), 0);
    };

    // The page sees the synthetic DOM event first and may keep the page.
    ASSERT_TRUE(driver
                    ->execute(R"(
        window.seen = [];
        document.addEventListener('mousedown', (e) => window.seen.push('down ' + e.button));
        document.addEventListener('mouseup', (e) => { window.seen.push('up ' + e.button); e.preventDefault(); });
        return true;)")
                    .ok());
    click(8);
    ASSERT_TRUE(driver->wait_for_script("return window.seen.length === 2", 10s));
    EXPECT_EQ(driver->execute("return window.seen").value, nlohmann::json({"down 3", "up 3"}));
    // The page cancelled the `mouseup`, so the window must still show the second address.
    EXPECT_EQ(driver->execute("return location.search").value, "?second");

    ASSERT_TRUE(driver->execute("document.location.reload(); return true").ok());
    // The reload drops the listeners along with `window.seen`. Checking the ready state alone
    // could pass on the old document, whose handler would cancel the next click too.
    ASSERT_TRUE(
        driver->wait_for_script("return document.readyState === 'complete' && !window.seen", 10s));
    click(8);
    EXPECT_TRUE(driver->wait_for_script("return location.search === '?first'", 10s));
    click(9);
    EXPECT_TRUE(driver->wait_for_script("return location.search === '?second'", 10s));
}

TEST_F(Automated, OpensNoSecondWindow) {
    const auto opened = driver->execute("return window.open('shell://localhost/blank') === null");
    EXPECT_EQ(opened.value, true);
    const auto children = child_pids(driver->driver_process().pid());
    ASSERT_EQ(children.size(), 1u);
    X11Client x11;
    ASSERT_TRUE(x11.find_window("Ormentaplan", children.front(), 10s));
    // The main window has been found first, so a count of 1 means that window and no other.
    EXPECT_EQ(x11.count_windows(children.front()), 1);
}

}  // namespace
}  // namespace orm::test
