// SPDX-License-Identifier: Apache-2.0
// Closing the window with unsaved work in the page, and the session ending under the program:
// the page's beforeunload runs on close and its stored work outlives the program.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x11.hpp"
#include "tests/support/x_input.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Runs the real program against a local site and ends it in different ways: the window's close
// request, a page that never answers, a page that asks to stay, and session signals. The fixture
// serves one editor page at "/", whose behaviour is picked by the query string and by
// store_on_load. The page reports back through fetches of /key and /stored, and its localStorage
// is read in a later run that shares the same user home. WebDriver sessions go through start(),
// while tests that need an unautomated window launch the program directly.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// Relies on storeOnLoad being declared by a script placed before it. With n the page saves on
// unload, as "Entwurf 1" for n=1. With neither n nor storeOnLoad it asks to stay, and with hang
// its unload handler loops forever.
const char* editor_page = R"(<!doctype html><title>Editor</title>
<body style="margin:0"><textarea id=draft style="width:600px;height:300px"></textarea>
<script>
  const params = new URLSearchParams(location.search);
  addEventListener('beforeunload', (e) => {
    if (params.get('n')) localStorage.setItem('saved-on-close', 'Entwurf ' + params.get('n'));
  });
  if (!storeOnLoad && !params.has('n')) window.onbeforeunload = () => 'ungespeichert';
  addEventListener('keydown', () => fetch('/key'));
  if (params.has('hang')) addEventListener('beforeunload', () => { for (;;) {} });
  if (storeOnLoad) {
    localStorage.setItem('stored-before-signal', storeOnLoad);
    fetch('/stored');
  }
</script>)";

class Closing : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route("/", [this](const HttpRequest&) {
            HttpResponse page;
            // The value goes unescaped into a single-quoted script string, so it must hold no
            // quotes, backslashes or line breaks.
            page.body = "<script>const storeOnLoad = '" + store_on_load + "';</script>" +
                        std::string(editor_page);
            return page;
        });
        site->route_page("/stored", "ok");
        site->route_page("/key", "ok");
    }

    // Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The session comes back even if it did not start, so callers never get a null pointer.
    std::unique_ptr<PageSession> start(const std::string& path) {
        auto session = std::make_unique<PageSession>(user, program);
        EXPECT_TRUE(session->started()) << session->start_error();
        if (session->started()) {
            EXPECT_TRUE(session->open(site->origin() + path));
        }
        return session;
    }
    // A key that was never stored reads as null, which matches no expected string.
    nlohmann::json stored(PageSession& session, const std::string& key) {
        return session.driver()
            .execute("return localStorage.getItem(arguments[0])", nlohmann::json::array({key}))
            .value;
    }
    // The program runs as a child of the WebDriver process, so it has ended once that process has
    // no children left.
    bool program_ended(PageSession& session) {
        return wait_until(
            [&] { return child_pids(session.driver().driver_process().pid()).empty(); }, 15s);
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::string store_on_load;  // read on the site's thread only while no program runs
    X11Client x11;
};

TEST_F(Closing, BeforeUnloadWriteSurvivesTheCloseButtonAndARestart) {
    auto session = start("/?n=1");
    const auto window = x11.find_window("Ormentaplan", session->program_pid(), 10s);
    ASSERT_TRUE(window);
    x11.request_close(*window);
    ASSERT_TRUE(program_ended(*session));
    session.reset();

    // This page would write "Entwurf 2" only at its own unload, so what is read now must come from
    // the first run.
    session = start("/?n=2");
    EXPECT_EQ(stored(*session, "saved-on-close"), "Entwurf 1");
}

TEST_F(Closing, APageThatDoesNotAnswerIsClosedAnyway) {
    // Having n in the query keeps the page from installing its question, so the endless loop is
    // all that can hold the window open.
    auto session = start("/?n=5&hang");
    const auto window = x11.find_window("Ormentaplan", session->program_pid(), 10s);
    ASSERT_TRUE(window);
    x11.request_close(*window);
    EXPECT_TRUE(program_ended(*session));
}

// Without WebDriver: the engine asks no page of a web view under automation.
TEST_F(Closing, APageThatAsksToStayKeepsTheWindowUntilTheUserAnswers) {
    store_on_load = "";
    auto running = start_program(user, program);
    const auto window = x11.find_window("Ormentaplan", running->pid(), 20s);
    ASSERT_TRUE(window);
    x11.raise(*window);
    ASSERT_TRUE(site->wait_for("/", 20s));
    // The request for "/" shows only that loading began; the page's script still needs time to
    // install its handlers.
    std::this_thread::sleep_for(1s);
    // Engines ask only once the user has done something in the page.
    XInput input(user);
    const auto g = x11.geometry(*window);
    // The point 100,100 is aimed inside the 600 by 300 textarea, so the click focuses it and the
    // typed x causes a keydown, which fetches /key.
    ASSERT_TRUE(input.run("mousemove " + std::to_string(g.x + 100) + " " +
                          std::to_string(g.y + 100) + " click 1 type x"));
    ASSERT_TRUE(site->wait_for("/key", 10s));
    // Counts key presses reported so far. A count is needed because the first x has already
    // requested /key, so only a rise proves that a later key arrived.
    const auto keys = [&] {
        std::size_t n = 0;
        for (const auto& request : site->requests()) n += request.path == "/key";
        return n;
    };

    x11.request_close(*window);
    // Longer than a page that does not answer may take: the question waits for the user.
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(x11.find_window("Ormentaplan", running->pid(), 1s))
        << "the window closed without asking";
    // The user stays, and the page has the keyboard again.
    const std::size_t before = keys();
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(input.run("sleep 0.5 type y"));
    EXPECT_TRUE(wait_until([&] { return keys() > before; }, 10s));
    EXPECT_TRUE(x11.find_window("Ormentaplan", running->pid(), 1s));

    // The session ending does not ask.
    x11.request_close(*window);
    // Lets the second question come up, so that the signal reaches a program that is waiting for
    // an answer.
    std::this_thread::sleep_for(1s);
    ::kill(running->pid(), SIGTERM);
    EXPECT_EQ(running->wait(15s), 0);
}

TEST_F(Closing, SessionSignalsEndTheProgramCleanlyKeepingStoredWork) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Each signal gets its own value, for example "vor Signal 15" for SIGTERM, so a value left
        // by an earlier turn cannot pass the check.
        const std::string value = "vor Signal " + std::to_string(signal);
        store_on_load = value;
        // Drops the previous turn's /stored request, which could otherwise end the wait below too
        // early.
        site->clear_requests();
        auto running = start_program(user, program);
        ASSERT_TRUE(site->wait_for("/stored", 30s)) << running->stderr_text();
        ::kill(running->pid(), signal);
        EXPECT_EQ(running->wait(15s), 0) << running->stderr_text();
        // Without this the page opened next would store the value again on load, and the check
        // would pass even if the signal had lost it.
        store_on_load.clear();

        auto session = start("/?n=4");
        EXPECT_EQ(stored(*session, "stored-before-signal"), value);
    }
}

}  // namespace
}  // namespace orm::test
