// SPDX-License-Identifier: Apache-2.0
// Drags inside the hosted page, and links dragged in from another program, with real X input:
// the page's own drag and drop works as in a browser, and only files from outside are the host's.

#include <gtest/gtest.h>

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

// Each test drags with the real pointer and then asks the page, through the driver, what it saw.
// The fixture serves a board page from a local site, opens it in the program and raises its
// window. A test reads element positions from the page, turns them into screen points, drags
// between them and waits for the page's state to change. The page keeps its own event log, which
// tells a drop it handled from one it never received.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// The boxes have fixed places and sizes apart from one another, so a drop meets exactly one
// target. Cancelling dragover is what marks an element as a drop target: without it the browser
// sends no drop event. The paragraph has no such handlers and so serves as a place that takes
// nothing.
const char* board_page = R"(<!doctype html><title>Board</title>
<style>
  body { margin: 0; font: 20px sans-serif; }
  #list { position: absolute; left: 20px; top: 20px; width: 300px; margin: 0; padding: 0; }
  #list li { height: 50px; list-style: none; border: 1px solid #888; box-sizing: border-box; }
  #card { position: absolute; left: 420px; top: 20px; width: 120px; height: 60px; background: #acf; }
  #zone { position: absolute; left: 420px; top: 220px; width: 240px; height: 160px; background: #fca; }
  #text { position: absolute; left: 20px; top: 460px; margin: 0; font-size: 28px; }
  #field { position: absolute; left: 420px; top: 440px; width: 320px; height: 120px; }
  #links { position: absolute; left: 800px; top: 20px; width: 300px; height: 200px; background: #cfc; }
</style>
<ul id=list><li>Eins</li><li>Zwei</li><li>Drei</li><li>Vier</li></ul>
<div id=card draggable=true>Karte</div><div id=zone></div>
<p id=text>Ziehbarer <span id=word>Satzteil</span> hier</p>
<textarea id=field></textarea>
<div id=links></div>
<script src=/Sortable.min.js></script>
<script>
  Sortable.create(document.getElementById('list'), { animation: 0 });
  window.events = [];
  const card = document.getElementById('card'), zone = document.getElementById('zone');
  card.addEventListener('dragstart', (e) => { e.dataTransfer.setData('text/plain', 'karte'); });
  zone.addEventListener('dragenter', (e) => { e.preventDefault(); events.push('dragenter'); });
  zone.addEventListener('dragover', (e) => e.preventDefault());
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    events.push('drop ' + e.dataTransfer.getData('text/plain'));
    zone.appendChild(card);
  });
  const links = document.getElementById('links');
  links.addEventListener('dragover', (e) => e.preventDefault());
  links.addEventListener('drop', (e) => {
    e.preventDefault();
    events.push('link ' + e.dataTransfer.getData('text/uri-list'));
  });
</script>)";

class PageDrags : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", board_page);
        const std::string sortable =
            read_file(std::string(ORMENTAPLAN_TEST_DATA_DIR) + "/sortablejs/Sortable.min.js");
        // The handler runs later, on request, so it holds its own copy of the script; a reference
        // to the local string would dangle once SetUp returns.
        site->route("/Sortable.min.js", [sortable](const HttpRequest&) {
            HttpResponse response;
            response.content_type = "text/javascript";
            response.body = sortable;
            return response;
        });
        session = std::make_unique<PageSession>(user, program);
        // A failed assertion here ends SetUp and keeps the test body from running, so the bodies
        // may use driver and window unchecked.
        ASSERT_TRUE(session->started()) << session->start_error();
        driver = &session->driver();
        ASSERT_TRUE(session->open(site->origin() + "/"));
        ASSERT_TRUE(driver->wait_for_script("return typeof Sortable === 'function'", 10s));
        const auto found = x11.find_window("Ormentaplan", session->program_pid(), 10s);
        ASSERT_TRUE(found);
        window = *found;
        // Pointer input goes to whatever lies on top at a screen point, so the window has to be in
        // front before the first drag.
        x11.raise(window);
    }

    // The centre of an element (or of its part given by fractions), in screen coordinates.
    std::pair<int, int> on_screen(const std::string& selector, double fx = 0.5, double fy = 0.5) {
        const auto rect = driver->execute(
            "const r = document.querySelector(arguments[0])"
            ".getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];",
            nlohmann::json::array({selector}));
        // This can't be an ASSERT, which returns without a value and so doesn't compile in a
        // function that returns one.
        EXPECT_TRUE(rect.ok()) << rect.value.dump();
        const auto g = x11.geometry(window);
        const auto& r = rect.value;
        // The page's coordinates are added to the window's corner, which takes the page to start
        // there. For the card at 420,20 with 120 by 60 pixels, the default fractions give 480,50
        // in the page; a window at 10,30 makes that 490,80 on screen.
        return {g.x + int(r[0].get<double>() + r[2].get<double>() * fx),
                g.y + int(r[1].get<double>() + r[3].get<double>() * fy)};
    }
    // Gives only the value and drops the call's status, so a script that fails shows up as an
    // unexpected value.
    nlohmann::json script(const std::string& body) { return driver->execute(body).value; }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    // Declared after user and site, so it is destroyed before them and the program never outlives
    // its home or its server.
    std::unique_ptr<PageSession> session;
    // Borrowed from session and valid only as long as that lives.
    WebDriver* driver = nullptr;
    X11Client x11;
    unsigned long window = 0;
};

TEST_F(PageDrags, SortableListReorders) {
    XInput input(user);
    const auto [x, y] = on_screen("#list li:nth-child(1)");
    // The third item covers 120 to 170 down the page, so 0.8 of its height is 160, in its lower
    // half. The dragged item then settles behind it, not before it, which gives the order expected
    // below.
    const auto [to_x, to_y] = on_screen("#list li:nth-child(3)", 0.5, 0.8);
    ASSERT_TRUE(input.drag(x, y, to_x, to_y));
    EXPECT_TRUE(driver->wait_for_script(
        "return [...document.querySelectorAll('#list li')].map((li) => li.textContent).join() === "
        "'Zwei,Drei,Eins,Vier'",
        10s))
        << script(
               "return [...document.querySelectorAll('#list li')].map((li) => "
               "li.textContent).join()");
}

TEST_F(PageDrags, DraggableElementLandsOnDropZone) {
    XInput input(user);
    const auto [x, y] = on_screen("#card");
    const auto [to_x, to_y] = on_screen("#zone");
    ASSERT_TRUE(input.drag(x, y, to_x, to_y));
    // The page declares card and zone with const at the top level of its script, so later scripts
    // reach them by bare name.
    EXPECT_TRUE(driver->wait_for_script("return card.parentElement === zone", 10s))
        << script("return window.events");
    // The filter leaves out dragenter, whose count depends on the pointer's path. The one
    // remaining entry proves a single drop, carrying the text set in dragstart.
    EXPECT_EQ(script("return window.events.filter((e) => e.startsWith('drop'))"),
              nlohmann::json({"drop karte"}));
    // A drop that the browser handled itself could have led away from the page.
    EXPECT_EQ(script("return location.pathname"), "/");
}

TEST_F(PageDrags, SelectedTextDragsIntoATextarea) {
    // The drag must start on text that is already selected, or the press would begin a new
    // selection. Reading the selection back makes sure of that first.
    ASSERT_TRUE(driver
                    ->execute("const range = document.createRange();"
                              "range.selectNodeContents(document.getElementById('word'));"
                              "getSelection().removeAllRanges(); getSelection().addRange(range);"
                              "return getSelection().toString();")
                    .value == "Satzteil");
    XInput input(user);
    const auto [x, y] = on_screen("#word");
    const auto [to_x, to_y] = on_screen("#field");
    ASSERT_TRUE(input.drag(x, y, to_x, to_y));
    // The field starts empty and has no handlers of its own, so an exact match means the engine's
    // own text drop inserted the word once.
    EXPECT_TRUE(driver->wait_for_script(
        "return document.getElementById('field').value === 'Satzteil'", 10s))
        << script("return document.getElementById('field').value");
}

// A link dragged in from another program is the page's to take; where the page does not take
// it, the window stays on the site instead of following the link.
TEST_F(PageDrags, LinkFromAnotherProgramGoesToThePageAndNeverNavigates) {
    // Lies outside the site's origin, so following it would show in location.href.
    const std::string away = "http://127.0.0.1:9/elsewhere";
    ChildProcess source({built_program("tests/support/drag_source"), away}, user.environment(),
                        user.logs());
    // The source's window must be there before the drag presses at its fixed screen point.
    ASSERT_TRUE(x11.find_window("drag source", source.pid(), 10s));
    XInput input(user);

    const auto [to_x, to_y] = on_screen("#links");
    ASSERT_TRUE(input.drag(100, 100, to_x, to_y));
    // A text/uri-list value may end in a line break, which trim removes before the comparison.
    EXPECT_TRUE(driver->wait_for_script(
        "return window.events.some((e) => e.trim() === 'link " + away + "')", 10s))
        << script("return window.events");

    // Near the right end of the paragraph, well away from the links box, where no handler accepts
    // the drop.
    const auto [text_x, text_y] = on_screen("#text", 0.9, 0.5);
    ASSERT_TRUE(input.drag(100, 100, text_x, text_y));
    // Nothing signals a navigation that doesn't happen, so the test gives one time to begin;
    // checking at once could pass too early.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(script("return location.href"), site->origin() + "/");
    // Still the one entry from the first drop: the second reached no handler.
    EXPECT_EQ(script("return window.events.filter((e) => e.startsWith('link')).length"), 1);
}

}  // namespace
}  // namespace orm::test
