// The real program when its hosted site cannot be reached: its own offline page in the site's
// place, and the site back by itself, on a click, and never over the server's own answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/webview/core/offline_page.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/test_ca.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
constexpr const char* first_retry_variable = "ORMENTAPLAN_TEST_FIRST_RETRY_MS";
const std::string hosted_page = "<!doctype html><title>Hosted</title><h1>Hosted test page</h1>";

// A script condition: the page's text contains `text`.
std::string shows(std::string_view text) {
    return "(!!document.body && document.body.innerText.includes(" +
           nlohmann::json(std::string(text)).dump() + "))";
}

std::string page_shows(std::string_view text) {
    return "return " + shows(text);
}

// A loopback port with nothing listening on it, for a server to take later.
int unused_port() {
    HttpServer probe;
    return probe.port();
}

class OfflineSite : public ::testing::Test {
  protected:
    void SetUp() override {
        port = unused_port();
        origin = "http://127.0.0.1:" + std::to_string(port);
        use_site_origin(origin);
    }

    // Starts the program on the unreachable site and waits for the offline page.
    void start_offline(const std::string& first_retry_ms) {
        session = std::make_unique<PageSession>(
            user, program, Environment{{first_retry_variable, first_retry_ms}});
        ASSERT_TRUE(session->started()) << session->start_error();
        ASSERT_TRUE(session->driver().wait_for_script(page_shows(offline_page_heading), 30s));
    }

    std::unique_ptr<HttpServer> serve_hosted_page() {
        auto server = std::make_unique<HttpServer>(port);
        server->route_page("/", hosted_page);
        return server;
    }

    int port = 0;
    std::string origin;
    UserHome user;
    std::unique_ptr<PageSession> session;
};

TEST_F(OfflineSite, ShowsItsOwnPageAtTheSitesAddressWithNoMoreRightsThanTheSite) {
    start_offline("3600000");
    auto& driver = session->driver();
    EXPECT_EQ(driver.current_url().value, origin + "/");
    EXPECT_TRUE(driver.wait_for_script(page_shows("Erneut versuchen"), 5s));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Connection refused"), 5s));
    EXPECT_EQ(driver.execute("return location.origin").value, origin);

    // Same origin as the site, so the same answer as the site gets: no command is granted.
    const auto answer = session->invoke("plugin:app|version");
    EXPECT_EQ(answer, nlohmann::json({{"err", "Command plugin:app|version not allowed by ACL"}}))
        << answer.dump();
}

TEST_F(OfflineSite, TheSiteAppearsByItselfOnceTheServerIsUp) {
    start_offline("300");
    auto& driver = session->driver();
    // A failed attempt puts up a fresh offline page: the mark set on this one is gone.
    ASSERT_TRUE(driver.execute("window.attempt = 1; return true").ok());
    ASSERT_TRUE(
        driver.wait_for_script("return !window.attempt && " + shows(offline_page_heading), 30s));
    auto server = serve_hosted_page();
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    EXPECT_EQ(driver.current_url().value, origin + "/");
    // The attempts replaced one another: the site is the one entry of the history.
    EXPECT_EQ(driver.execute("return history.length").value, 1);
}

TEST_F(OfflineSite, TheButtonTriesAgainAtOnce) {
    // The next attempt of its own is an hour away, so only the button can bring the site.
    start_offline("3600000");
    auto server = serve_hosted_page();
    auto& driver = session->driver();
    ASSERT_TRUE(driver.execute("document.querySelector('button').click(); return true").ok());
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    const auto requests = server->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const HttpRequest& r) { return r.path == "/"; }),
              1);
}

// Answers of a running server keep their own pages: an HTTP error is the site's page, and a
// certificate the engine rejects gets the engine's page.
TEST(OfflinePageNotShown, WhenTheServerAnswers) {
    UserHome user;
    TestCa ca(user.root.path() / "ca");
    struct Case {
        const char* what;
        std::unique_ptr<HttpServer> server;
        std::string expected_text;
    };
    Case cases[] = {
        {"404 page", std::make_unique<HttpServer>(), "Nicht gefunden, sagt der Server"},
        {"untrusted certificate", std::make_unique<HttpServer>(ca), "TLS"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.server->route("/", [](const HttpRequest&) {
            HttpResponse response;
            response.status = 404;
            response.body = "<!doctype html><p>Nicht gefunden, sagt der Server</p>";
            return response;
        });
        use_site_origin(c.server->origin());
        PageSession session(user, program, Environment{{first_retry_variable, "300"}});
        ASSERT_TRUE(session.started()) << session.start_error();
        auto& driver = session.driver();
        EXPECT_TRUE(driver.wait_for_script(page_shows(c.expected_text), 30s))
            << driver.execute("return document.documentElement.outerHTML").value.dump();
        // Our page would carry the engine's message too; its heading tells them apart.
        EXPECT_EQ(driver.execute(page_shows(offline_page_heading)).value, false);
        EXPECT_EQ(driver.current_url().value, c.server->origin() + "/");
    }
}

}  // namespace
}  // namespace orm::test
