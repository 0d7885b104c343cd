// SPDX-License-Identifier: Apache-2.0
// Links the web view cannot show, followed in the real program: the page stays and the
// desktop's handler for the scheme gets the link.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/webdriver.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        // A stand-in mail program, made the user's default for mailto: by the desktop's own
        // tools.
        opened = user.root.path() / "mail-opened";
        const fs::path handler = user.root.path() / "mail-handler";
        write_file(handler, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
        ::chmod(handler.c_str(), 0755);
        const fs::path applications = user.data_home() / "applications";
        fs::create_directories(applications);
        write_file(applications / "standin-mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Stand-in Mail\nExec=\"" +
                       handler.string() +
                       "\" %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
        // The site first: the environment names its origin.
        site = serve_site();
        site->route_page("/",
                         "<!doctype html><title>Hosted</title><body><p id=still>here</p>"
                         "<a id=mail href='mailto:someone@example.org?subject=Hallo'>mail</a>"
                         "<a id=mail-window target=_blank href='mailto:team@example.org'>team</a>");
        Environment env = user.environment();
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID"})
            env.erase(desktop);
        for (const std::vector<std::string>& tool :
             {std::vector<std::string>{"update-desktop-database", applications.string()},
              std::vector<std::string>{"xdg-mime", "default", "standin-mail.desktop",
                                       "x-scheme-handler/mailto"}}) {
            ChildProcess run(tool, env, user.logs());
            ASSERT_EQ(run.wait(60s), 0) << tool.front() << ": " << run.stderr_text();
        }

        env["SHELL_WEBVIEW_AUTOMATION"] = "true";
        driver = std::make_unique<WebDriver>(env, user.logs());
        const auto reply = driver->start_session(program);
        ASSERT_TRUE(reply.ok()) << reply.value.dump();
        ASSERT_TRUE(driver->wait_for_script("return document.readyState === 'complete'", 30s));
        driver->execute("window.sameDocument = true; return true");
    }

    // True while the first document is still the one shown.
    bool page_stayed() {
        return driver
                   ->execute(
                       "return window.sameDocument === true && "
                       "document.getElementById('still').textContent === 'here'")
                   .value == true;
    }

    UserHome user;
    fs::path opened;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<WebDriver> driver;
};

TEST_F(Links, AMailLinkGoesToTheDesktopsMailProgramAndThePageStays) {
    ASSERT_TRUE(driver->execute("document.getElementById('mail').click(); return true").ok());
    ASSERT_TRUE(wait_until([&] { return fs::exists(opened) && !read_file(opened).empty(); }, 20s))
        << "the stand-in mail program was not started";
    EXPECT_EQ(read_file(opened), "mailto:someone@example.org?subject=Hallo");
    EXPECT_TRUE(page_stayed());

    // The same for a link that asks for a new window, clicked by the user.
    fs::remove(opened);
    const auto clicked = driver->click("#mail-window");
    ASSERT_TRUE(clicked.ok()) << clicked.value.dump();
    ASSERT_TRUE(wait_until([&] { return fs::exists(opened) && !read_file(opened).empty(); }, 20s));
    EXPECT_EQ(read_file(opened), "mailto:team@example.org");
    EXPECT_TRUE(page_stayed());
}

TEST_F(Links, ALinkNoProgramTakesLeavesThePageAsItWas) {
    // No handler for tel: here; the engine's error page must not replace the application.
    ASSERT_TRUE(driver->execute("location.href = 'tel:+4912345'; return true").ok());
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(page_stayed());
    EXPECT_FALSE(fs::exists(opened));

    // Neither does a scheme the web view shows itself reach the desktop: it loads as before.
    site->route_page("/next", "<!doctype html><title>Next</title><p id=next>next</p>");
    ASSERT_TRUE(driver->execute("location.href = '/next'; return true").ok());
    EXPECT_TRUE(driver->wait_for_script("return !!document.getElementById('next')", 20s));
    EXPECT_FALSE(fs::exists(opened));
}

}  // namespace
}  // namespace orm::test
