// SPDX-License-Identifier: Apache-2.0
// The page's context menu, opened with the mouse's right button and read as a screen reader
// reads it.

#include <gtest/gtest.h>

#include <algorithm>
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

// Right-clicks at fixed points of a test page and reads the open menu through the accessibility
// bus. The fixture lays out a link, an image and a text field at known positions, then keeps the
// window's geometry to turn page points into screen points. Tests compare the item names and drive
// the menu with the keyboard, checking the effect in the page through WebDriver. A menu has to be
// gone before the next one is opened, or the old items would be read.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// Returns the names in tree order, which the tests use as menu order. The role is matched as a
// substring, so variants such as "check menu item" count too. Underscores, which mark keyboard
// mnemonics, are removed: "_Copy" becomes "Copy".
std::vector<std::string> menu_items(const std::vector<Accessible>& tree) {
    std::vector<std::string> names;
    for (const auto& node : tree) {
        if (!node.showing || node.role.find("menu item") == std::string::npos) continue;
        std::string name = node.name;
        std::erase(name, '_');
        names.push_back(name);
    }
    return names;
}

class ContextMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        // The positions are absolute so that tests can aim without asking the page: 40,40 falls on
        // the link, 60,140 on the image spanning 20 to 120 by 100 to 200, and 500,100 in the text
        // field.
        site->route_page("/", R"(<!doctype html><title>Menü</title><body style="margin:0">
            <a id=link href=/other style="position:absolute;left:20px;top:20px;font-size:30px">Weiter</a>
            <img id=picture src=/picture.svg style="position:absolute;left:20px;top:100px">
            <textarea id=note style="position:absolute;left:300px;top:20px;width:400px;height:200px">
            </textarea>)");
        site->route("/picture.svg", [](const HttpRequest&) {
            HttpResponse svg;
            svg.content_type = "image/svg+xml";
            svg.body =
                "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                "<rect width='100' height='100' fill='#48c'/></svg>";
            return svg;
        });
        session = std::make_unique<PageSession>(user, program, a11y.environment());
        ASSERT_TRUE(session->started()) << session->start_error();
        ASSERT_TRUE(session->open(site->origin() + "/"));
        // Until the image has loaded, a click at its place might not get the menu for images.
        ASSERT_TRUE(session->driver().wait_for_script(
            "return document.getElementById('picture').complete", 10s));
        const auto found = x11.find_window("Ormentaplan", session->program_pid(), 10s);
        ASSERT_TRUE(found);
        window = *found;
        x11.raise(window);
        // Read once, so the window must stay where it is for the whole test.
        g = x11.geometry(window);
    }
    std::vector<std::string> open_menu_at(int x, int y) {
        EXPECT_TRUE(input.run("mousemove " + std::to_string(g.x + x) + " " +
                              std::to_string(g.y + y) + " click 3"));
        std::vector<std::string> items;
        // The menu appears some time after the click, so the tree is read again until an item
        // shows. On a timeout the list stays empty, and the caller's check on an expected item
        // fails.
        wait_until(
            [&] {
                items = menu_items(a11y.tree(session->program_pid()));
                return !items.empty();
            },
            15s);
        return items;
    }
    static bool has(const std::vector<std::string>& items, const std::string& name) {
        return std::find(items.begin(), items.end(), name) != items.end();
    }
    // Looks for part of a name, so one call rules out every item containing the words, whatever
    // else its label says.
    static bool mentions(const std::vector<std::string>& items, const std::string& part) {
        return std::any_of(items.begin(), items.end(), [&](const std::string& item) {
            return item.find(part) != std::string::npos;
        });
    }
    // The page's element with the id note is reachable as a global variable of that name.
    nlohmann::json note() { return session->driver().execute("return note.value").value; }

    UserHome user;
    // Built from user, as input is, so user has to be declared first. The session comes later and
    // is therefore destroyed before this bus.
    AccessibilityBus a11y{user};
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
    X11Client x11;
    XInput input{user};
    unsigned long window = 0;
    X11Geometry g;
};

TEST_F(ContextMenu, LinksAndImagesOfferNothingThatOpensAWindow) {
    for (const auto& [x, y, kept] :
         {std::tuple{40, 40, "Copy Link Location"}, std::tuple{60, 140, "Copy Image"}}) {
        const auto items = open_menu_at(x, y);
        EXPECT_TRUE(has(items, kept)) << ::testing::PrintToString(items);
        EXPECT_FALSE(mentions(items, "New Window")) << ::testing::PrintToString(items);
        ASSERT_TRUE(input.key("Escape"));
        // Gives the closed menu time to leave the accessibility tree before the next one is read.
        std::this_thread::sleep_for(300ms);
    }
}

TEST_F(ContextMenu, TextFieldsGetUndoAndRedo) {
    ASSERT_TRUE(input.run("mousemove " + std::to_string(g.x + 500) + " " +
                          std::to_string(g.y + 100) + " click 1"));
    // The markup leaves a line break and spaces in the field. They are cleared so that the exact
    // comparisons with "Brief" and the empty text can hold.
    ASSERT_TRUE(session->driver().execute("note.value = ''; return true").ok());
    ASSERT_TRUE(input.run("type --delay 30 Brief"));
    ASSERT_TRUE(session->driver().wait_for_script("return note.value === 'Brief'", 5s));

    auto items = open_menu_at(500, 100);
    ASSERT_GE(items.size(), 2u) << ::testing::PrintToString(items);
    EXPECT_EQ(items[0], "Rückgängig");
    EXPECT_EQ(items[1], "Wiederholen");
    EXPECT_TRUE(has(items, "Paste")) << ::testing::PrintToString(items);
    // One Down selects the first item, undo, which must take back the whole typed word in one
    // step.
    ASSERT_TRUE(input.run("key Down sleep 0.2 key Return"));
    EXPECT_TRUE(session->driver().wait_for_script("return note.value === ''", 5s)) << note();

    items = open_menu_at(500, 100);
    ASSERT_GE(items.size(), 2u);
    // Two Downs reach the second item, redo, which must bring the word back.
    ASSERT_TRUE(input.run("key Down sleep 0.2 key Down sleep 0.2 key Return"));
    EXPECT_TRUE(session->driver().wait_for_script("return note.value === 'Brief'", 5s)) << note();
}

}  // namespace
}  // namespace orm::test
