// SPDX-License-Identifier: Apache-2.0
// The start-up link as the real program gets it from the desktop, read back by a local page.

#include <gtest/gtest.h>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

class DeepLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title>");
    }

    // Starts the program with `args` as its command line, as the desktop does for a link.
    void start(const std::vector<std::string>& args) {
        session = std::make_unique<PageSession>(user, program, Environment{}, args);
        ASSERT_TRUE(session->started()) << session->start_error();
    }
    void open_local_page() { ASSERT_TRUE(session->open("shell://localhost/blank")); }
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& payload = nullptr) {
        return session->invoke(cmd, payload);
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
};

TEST_F(DeepLinks, ALocalPageReadsTheLinkTheProgramWasStartedWith) {
    start({"ormentaplan://open/42"});

    // The hosted site is not a local page, so it may not read the link.
    EXPECT_EQ(invoke("plugin:deep-link|get_current"),
              nlohmann::json({{"err", "Command plugin:deep-link|get_current not allowed by ACL"}}));

    open_local_page();
    const nlohmann::json link = {{"ok", {"ormentaplan://open/42"}}};
    EXPECT_EQ(invoke("plugin:deep-link|get_current"), link);
    EXPECT_EQ(invoke("plugin:deep-link|get_current"), link) << "reading does not consume";

    // Registration is not granted to any page, and start-up registered nothing by itself.
    for (const char* command : {"register", "unregister", "is_registered"}) {
        const std::string full = std::string("plugin:deep-link|") + command;
        EXPECT_EQ(invoke(full, {{"protocol", "ormentaplan"}}),
                  nlohmann::json({{"err", "Command " + full + " not allowed by ACL"}}));
    }
    EXPECT_FALSE(std::filesystem::exists(user.data_home() / "applications"));
    EXPECT_FALSE(std::filesystem::exists(user.config_home() / "mimeapps.list"));
}

TEST_F(DeepLinks, OnlyASingleArgumentOfTheConfiguredSchemeIsALink) {
    const struct {
        std::vector<std::string> args;
        nlohmann::json current;
    } cases[] = {
        {{"ORMENTAPLAN://x"}, {"ormentaplan://x"}},
        {{"ormentaplan://open/42", "second"}, nullptr},
        {{"https://app.ormentaplan.de/open/42"}, nullptr},
        {{"not a link"}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        start(c.args);
        open_local_page();
        EXPECT_EQ(invoke("plugin:deep-link|get_current"), nlohmann::json({{"ok", c.current}}));
        session.reset();
    }
}

TEST_F(DeepLinks, AnArgumentThatIsNotTextIsIgnoredAndTheProgramRuns) {
    auto app = start_program(user, program, {"ormentaplan://open/\xff\xfe"});
    X11Client x11;
    EXPECT_TRUE(x11.find_window("Ormentaplan", app->pid(), 30s));
    EXPECT_TRUE(app->running()) << app->stderr_text();
    app->terminate();
}

}  // namespace
}  // namespace orm::test
