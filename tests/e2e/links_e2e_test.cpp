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
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        // A stand-in mail program, made the user's default for mailto: (and for the program's
        // own scheme) by the desktop's own tools. Each start adds a line.
        opened = user.root.path() / "mail-opened";
        const fs::path handler = user.root.path() / "mail-handler";
        write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
        ::chmod(handler.c_str(), 0755);
        const fs::path applications = user.data_home() / "applications";
        fs::create_directories(applications);
        write_file(applications / "standin-mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Stand-in Mail\nExec=\"" +
                       handler.string() +
                       "\" %u\nMimeType=x-scheme-handler/mailto;x-scheme-handler/ormentaplan;\n"
                       "NoDisplay=true\n");
        // The site first: the environment names its origin.
        site = serve_site();
        site->route_page("/",
                         "<!doctype html><title>Hosted</title><body style='margin:0'>"
                         "<p id=still>here</p><style>a{display:block;height:100px}</style>"
                         "<a id=mail href='mailto:someone@example.org?subject=Hallo'>mail</a>"
                         "<a id=mail-window target=_blank href='mailto:team@example.org'>team</a>"
                         "<a id=own href='ormentaplan://open/item'>own</a>");
        Environment env = user.environment();
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID"})
            env.erase(desktop);
        for (const std::vector<std::string>& tool :
             {std::vector<std::string>{"update-desktop-database", applications.string()},
              std::vector<std::string>{"xdg-mime", "default", "standin-mail.desktop",
                                       "x-scheme-handler/mailto"},
              std::vector<std::string>{"xdg-mime", "default", "standin-mail.desktop",
                                       "x-scheme-handler/ormentaplan"}}) {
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

TEST_F(Links, AMailLinkGoesToTheDesktopOnlyWhenTheUserClicksIt) {
    // Whatever the page does by itself reaches no program.
    ASSERT_TRUE(driver
                    ->execute(R"(
        location.href = 'mailto:self@example.org';
        document.getElementById('mail').click();
        window.open('mailto:opened@example.org');
        let n = 0;
        const loop = setInterval(() => { location.href = 'mailto:loop@example.org'; if (++n === 10) clearInterval(loop); }, 100);
        return true;)")
                    .ok());
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(fs::exists(opened)) << read_file(opened);
    EXPECT_TRUE(page_stayed());

    // A real click does, once a second at most: the second of two quick clicks is dropped.
    const auto children = child_pids(driver->driver_process().pid());
    ASSERT_EQ(children.size(), 1u);
    X11Client x11;
    const auto window = x11.find_window("Ormentaplan", children.front(), 10s);
    ASSERT_TRUE(window);
    x11.raise(*window);
    const auto click = [&](const std::string& id, int times) {
        const auto rect =
            driver->execute("const r = document.getElementById('" + id +
                            "').getBoundingClientRect();"
                            "return [Math.round(r.left + 20), Math.round(r.top + 20)];");
        ASSERT_TRUE(rect.ok()) << rect.value.dump();
        ChildProcess xdotool(
            {"xdotool", "mousemove", "--window", std::to_string(*window),
             std::to_string(rect.value[0].get<int>()), std::to_string(rect.value[1].get<int>()),
             "click", "--repeat", std::to_string(times), "--delay", "150", "1"},
            current_environment(), user.logs());
        ASSERT_EQ(xdotool.wait(10s), 0);
    };
    const auto lines = [&] { return fs::exists(opened) ? read_file(opened) : std::string(); };
    click("mail", 2);
    ASSERT_TRUE(wait_until([&] { return !lines().empty(); }, 20s))
        << "the stand-in mail program was not started";
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(lines(), "mailto:someone@example.org?subject=Hallo\n");
    EXPECT_TRUE(page_stayed());

    // The same for a link that asks for a new window.
    click("mail-window", 1);
    ASSERT_TRUE(wait_until([&] { return lines().find("team") != std::string::npos; }, 20s));
    EXPECT_EQ(lines(), "mailto:someone@example.org?subject=Hallo\nmailto:team@example.org\n");
    EXPECT_TRUE(page_stayed());

    // A link of the program's own scheme would start a second instance: it is ignored.
    std::this_thread::sleep_for(1500ms);
    click("own", 1);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(lines(), "mailto:someone@example.org?subject=Hallo\nmailto:team@example.org\n");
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
