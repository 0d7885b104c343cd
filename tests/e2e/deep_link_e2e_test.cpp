// The start-up link as the real program gets it from the desktop, read back by a local page.

#include <gtest/gtest.h>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/webdriver.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

const char* invoke_script = R"(
  const [cmd, payload] = arguments;
  const done = arguments[arguments.length - 1];
  window.__SHELL_INTERNALS__.invoke(cmd, payload === null ? undefined : payload)
    .then((value) => done({ ok: value }), (error) => done({ err: error }));
)";

class DeepLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title>");
    }

    // Starts the program with `args` as its command line, as the desktop does for a link.
    void start(const std::vector<std::string>& args) {
        Environment env = user.environment();
        env["SHELL_WEBVIEW_AUTOMATION"] = "true";
        driver = std::make_unique<WebDriver>(env, user.logs());
        const auto reply = driver->start_session(program, args);
        ASSERT_TRUE(reply.ok()) << reply.value.dump();
        driver->set_script_timeout(10s);
        ASSERT_TRUE(driver->wait_for_script("return document.readyState === 'complete'", 30s));
    }
    void open_local_page() {
        ASSERT_TRUE(driver->navigate("shell://localhost/blank").ok());
        ASSERT_TRUE(driver->wait_for_script(
            "return document.readyState === 'complete' && !!window.__SHELL_INTERNALS__", 30s));
    }
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& payload = nullptr) {
        const auto reply =
            driver->execute_async(invoke_script, nlohmann::json::array({cmd, payload}));
        return reply.ok() ? reply.value : nlohmann::json({{"driver error", reply.value}});
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<WebDriver> driver;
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
        driver.reset();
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
