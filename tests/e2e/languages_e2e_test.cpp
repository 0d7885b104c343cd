// SPDX-License-Identifier: Apache-2.0
// The user's locale as the site sees it, and spell checking in its text fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/x11.hpp"
#include "tests/support/x_input.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Runs the real program under chosen locale variables and checks the result from outside. One test
// reads the language tags from the page's navigator and from the request its server received. The
// other types German text with real X input and looks for red pixels in the window. In both, the
// site and its route are ready before the session starts, since the program loads the page from
// there.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// LC_ALL and LC_MESSAGES outrank LANG under POSIX, so both are set here too and a case differs
// only in LANGUAGE and LANG.
Environment locale(const std::string& language, const std::string& lang) {
    return {{"LANGUAGE", language}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", lang}};
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Languages, TheSiteGetsValidTagsFromTheLocale) {
    struct Case {
        Environment env;
        std::string tag;
    } cases[] = {
        {locale("", "C.UTF-8"), "en-US"},
        {locale("", "de_DE.UTF-8"), "de-DE"},
        {locale("fr_CH:de", "de_DE.UTF-8"), "fr-CH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        UserHome user;
        auto site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title>");
        PageSession session(user, program, c.env);
        ASSERT_TRUE(session.started()) << session.start_error();
        ASSERT_TRUE(session.open(site->origin() + "/"));
        EXPECT_EQ(session.driver().execute("return navigator.language").value, c.tag);
        EXPECT_EQ(session.driver().execute("return navigator.languages[0]").value, c.tag);
        const auto request = site->wait_for("/", 1s);
        ASSERT_TRUE(request);
        const auto accept = request->header("accept-language").value_or("");
        // Only the start of the header is compared, and without regard to case: for de-DE its
        // first five characters, so "de-de,de;q=0.9" passes. A missing header becomes an empty
        // string and fails here.
        EXPECT_EQ(lower(accept.substr(0, c.tag.size())), lower(c.tag)) << accept;
    }
}

// A red mark under the misspelt word of the first line, none under the right one of the second.
TEST(Languages, AMisspeltGermanWordIsMarked) {
    UserHome user;
    auto site = serve_site();
    site->route_page("/", R"(<!doctype html><title>Notiz</title><body style="margin:0">
        <textarea id=note spellcheck=true style="position:absolute;left:20px;top:20px;width:600px;
          height:200px;padding:0;border:0;outline:none;font:40px/60px sans-serif;color:#000;
          background:#fff;caret-color:transparent"></textarea>)");
    PageSession session(user, program, locale("", "de_DE.UTF-8"));
    ASSERT_TRUE(session.started()) << session.start_error();
    ASSERT_TRUE(session.open(site->origin() + "/"));
    X11Client x11;
    const auto window = x11.find_window("Ormentaplan", session.program_pid(), 10s);
    ASSERT_TRUE(window);
    x11.raise(*window);
    const auto g = x11.geometry(*window);
    XInput input(user);
    ASSERT_TRUE(input.run("mousemove " + std::to_string(g.x + 100) + " " +
                          std::to_string(g.y + 60) + " click 1"));
    ASSERT_TRUE(input.run("type --delay 30 'Fenstr '"));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(input.run("type --delay 30 'Haus '"));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(session.driver().wait_for_script("return note.value === 'Fenstr \\nHaus \\n'", 10s))
        << session.driver().execute("return note.value").value.dump();
    // Red must be bright and well ahead of both other channels, so white and grey, whose channels
    // are equal, do not count.
    const auto red = [](std::uint32_t rgb) {
        const int r = int(rgb >> 16), gr = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
        return r > 150 && r - gr > 80 && r - b > 80;
    };
    int first = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            first = x11.count_pixels(*window, 20, 20, 400, 60, red);
            return first > 0;
        },
        10s))
        << "no mark under Fenstr";
    // Read once, after the first line's mark has shown that the checker is at work; earlier, a
    // zero would prove nothing.
    EXPECT_EQ(x11.count_pixels(*window, 20, 80, 400, 60, red), 0) << "a mark under Haus";
}

}  // namespace
}  // namespace orm::test
