// SPDX-License-Identifier: Apache-2.0
// The usual keys of a browser window, pressed as a user presses them, on the hosted page.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/accessibility.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/x11.hpp"
#include "tests/support/x_input.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// These tests press real keys through X and check the outcome from several sides: the server's
// request log, script in the page, the accessibility tree for the find bar, and the X window list
// for the print dialog. A test calls `start()`, opens a page and then calls `focus_page()`,
// because keys go to whatever has the focus. `PageSession` owns the program and its driver, and
// the fixture only borrows the driver.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// The text holds `apfel` in three spellings and `Birne` once, which gives the counts 3 and 1
// expected of the find bar. With `keep` in the address the page cancels F5 and any key press of
// `f`, Ctrl+F included, but leaves Ctrl+R alone.
const char* page =
    R"(<!doctype html><title>Liste</title><body style="margin:0;font:20px sans-serif">
<p>Ein Apfel, noch ein apfel und der dritte APFEL. Eine Birne.</p>
<form method=post action=/submit><input name=item value=Ware><button id=send>Senden</button></form>
<script>
  if (location.search.includes('keep'))
    addEventListener('keydown', (e) => { if (e.key === 'F5' || e.key === 'f') e.preventDefault(); });
</script>)";

// `SetUp` prepares only the site; the program starts in `start()`, since some tests must first
// create an accessibility bus and pass on its environment. Member order matters: `input` is built
// from `user`, and `session` is destroyed before the bus, the site and the home it runs on.
class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", page);
        site->route("/submit", [](const HttpRequest&) {
            HttpResponse answer;
            answer.body = "<!doctype html><title>Gesendet</title><p>Danke</p>";
            return answer;
        });
    }
    void start(const Environment& extra = {}) {
        session = std::make_unique<PageSession>(user, program, extra);
        ASSERT_TRUE(session->started()) << session->start_error();
        driver = &session->driver();
        const auto found = x11.find_window("Ormentaplan", session->program_pid(), 10s);
        ASSERT_TRUE(found);
        window = *found;
        x11.raise(window);
    }
    bool open(const std::string& path) { return session->open(site->origin() + path); }
    // Puts the pointer over the page and clicks in it, so the keys go to the web view.
    void focus_page() {
        // Window coordinates are turned into screen coordinates: for a window at 320, 140 the
        // click lands at 920, 540.
        const auto g = x11.geometry(window);
        ASSERT_TRUE(input.run("mousemove " + std::to_string(g.x + 600) + " " +
                              std::to_string(g.y + 400) + " click 1"));
    }
    // Counts over the whole log since the server started, so a test notes the number before a key
    // press and compares afterwards. The query is not part of `path`, so `/?keep` counts as `/`.
    std::size_t requests(const std::string& method, const std::string& path) {
        std::size_t n = 0;
        for (const auto& request : site->requests())
            n += request.method == method && request.path == path;
        return n;
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<AccessibilityBus> a11y;
    std::unique_ptr<PageSession> session;
    // Points into `session`, so it is valid only until the session is reset or `start()` replaces
    // it.
    WebDriver* driver = nullptr;
    X11Client x11;
    XInput input{user};
    unsigned long window = 0;
};

TEST_F(Keys, F5AndCtrlRReloadUnlessThePageTakesTheKey) {
    start();
    ASSERT_TRUE(open("/"));
    focus_page();
    for (const char* key : {"F5", "ctrl+r"}) {
        SCOPED_TRACE(key);
        // A reload creates a new `window` object, so the marker disappears only if the document
        // was really replaced. The request count shows in addition that the page came from the
        // server.
        ASSERT_TRUE(driver->execute("window.before = true; return true").ok());
        const std::size_t before = requests("GET", "/");
        ASSERT_TRUE(input.key(key));
        EXPECT_TRUE(wait_until([&] { return requests("GET", "/") > before; }, 10s));
        EXPECT_TRUE(driver->wait_for_script(
            "return document.readyState === 'complete' && window.before === undefined", 10s));
    }

    ASSERT_TRUE(open("/?keep"));
    focus_page();
    const std::size_t before = requests("GET", "/");
    ASSERT_TRUE(input.key("F5"));
    // That nothing happens cannot be polled for, so the test gives a reload a fixed time to show
    // up before it compares the counts.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(requests("GET", "/"), before);
}

TEST_F(Keys, ReloadOnAFormAnswerLoadsTheLastAddressReachedByGet) {
    start();
    ASSERT_TRUE(open("/"));
    ASSERT_TRUE(driver->click("#send").ok());
    ASSERT_TRUE(driver->wait_for_script("return document.title === 'Gesendet'", 10s));
    ASSERT_EQ(requests("POST", "/submit"), 1u);
    const std::size_t gets = requests("GET", "/");
    focus_page();
    ASSERT_TRUE(input.key("F5"));
    EXPECT_TRUE(driver->wait_for_script("return document.title === 'Liste'", 10s));
    // Exactly one more GET and still one POST: the reload goes back to the form's page and does
    // not send the form again.
    EXPECT_EQ(requests("GET", "/"), gets + 1);
    EXPECT_EQ(requests("POST", "/submit"), 1u);
}

TEST_F(Keys, CtrlFFindsAndCountsMatchesAndEscapeClosesTheBar) {
    a11y = std::make_unique<AccessibilityBus>(user);
    start(a11y->environment());
    ASSERT_TRUE(open("/"));
    focus_page();
    ASSERT_TRUE(input.key("ctrl+f"));
    // The pause lets the find bar open and take the focus; otherwise the first letters could go to
    // the page.
    ASSERT_TRUE(input.run("sleep 0.3 type --delay 40 apfel"));
    const int pid = session->program_pid();
    std::vector<Accessible> tree;
    EXPECT_TRUE(wait_until(
        [&] {
            tree = a11y->tree(pid);
            return shows(tree, "label", "3 Treffer");
        },
        15s))
        << describe(tree);
    // The three matches differ in upper and lower case, so the selected text tells which one is
    // current: `Apfel` is the first and `apfel` the second.
    EXPECT_TRUE(driver->wait_for_script("return getSelection().toString() === 'Apfel'", 5s))
        << driver->execute("return getSelection().toString()").value.dump();
    // Enter goes on to the next match, Shift+Enter back.
    ASSERT_TRUE(input.key("Return"));
    EXPECT_TRUE(driver->wait_for_script("return getSelection().toString() === 'apfel'", 5s));
    ASSERT_TRUE(input.key("shift+Return"));
    EXPECT_TRUE(driver->wait_for_script("return getSelection().toString() === 'Apfel'", 5s));

    // Five BackSpaces remove the five letters of `apfel` before the new word is typed.
    ASSERT_TRUE(input.run("key BackSpace BackSpace BackSpace BackSpace BackSpace type birne"));
    EXPECT_TRUE(wait_until([&] { return shows(a11y->tree(pid), "label", "1 Treffer"); }, 15s));
    ASSERT_TRUE(input.key("Escape"));
    EXPECT_TRUE(wait_until(
        [&] {
            tree = a11y->tree(pid);
            return !shows(tree, "label", "1 Treffer");
        },
        15s))
        << describe(tree);
}

TEST_F(Keys, APageThatTakesCtrlFKeepsIt) {
    a11y = std::make_unique<AccessibilityBus>(user);
    start(a11y->environment());
    ASSERT_TRUE(open("/?keep"));
    focus_page();
    ASSERT_TRUE(input.key("ctrl+f"));
    std::this_thread::sleep_for(1s);
    const auto tree = a11y->tree(session->program_pid());
    // The frame has to be in the tree first. Without this check an empty tree would also lack the
    // search field, and the test would pass for the wrong reason.
    ASSERT_TRUE(shows(tree, "frame", "Ormentaplan")) << describe(tree);
    EXPECT_FALSE(shows(tree, "text", "Auf der Seite suchen")) << describe(tree);
}

TEST_F(Keys, CtrlPOpensThePrintDialog) {
    start();
    ASSERT_TRUE(open("/"));
    focus_page();
    ASSERT_TRUE(input.key("ctrl+p"));
    const auto dialog = x11.find_window("Print", session->program_pid(), 15s);
    ASSERT_TRUE(dialog);
    x11.request_close(*dialog);
    EXPECT_TRUE(
        wait_until([&] { return !x11.find_window("Print", session->program_pid(), 100ms); }, 10s));
    // A script that still gets an answer shows that closing the dialog left the program and its
    // page running.
    EXPECT_TRUE(driver->execute("return document.title").ok());
}

TEST_F(Keys, CtrlWAndCtrlQCloseAsTheCloseButtonDoes) {
    for (const char* key : {"ctrl+w", "ctrl+q"}) {
        SCOPED_TRACE(key);
        start();
        ASSERT_TRUE(open("/"));
        focus_page();
        ASSERT_TRUE(input.key(key));
        // The program is the driver's child, so an empty child list means it has ended. The driver
        // must still be alive for this question, which is why the session is reset only
        // afterwards.
        EXPECT_TRUE(
            wait_until([&] { return child_pids(driver->driver_process().pid()).empty(); }, 15s));
        // Ends the old session before the next round. `start()` builds the new session before it
        // releases the old one, so without this the two would overlap.
        session.reset();
    }
}

}  // namespace
}  // namespace orm::test
