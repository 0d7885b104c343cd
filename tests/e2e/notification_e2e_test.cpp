// Desktop notifications from real pages to a notification service on a private session bus.

#include <gtest/gtest.h>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/webdriver.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

class Notifications : public ::testing::Test {
  protected:
    void start(bool with_service) {
        bus = std::make_unique<PrivateBus>(user);
        if (with_service) server = std::make_unique<NotificationServer>(bus->address());
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title>");
        Environment env = user.environment();
        env["SHELL_WEBVIEW_AUTOMATION"] = "true";
        env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        driver = std::make_unique<WebDriver>(env, user.logs());
        const auto reply = driver->start_session(program);
        ASSERT_TRUE(reply.ok()) << reply.value.dump();
        driver->set_script_timeout(10s);
        ASSERT_TRUE(driver->wait_for_script("return document.readyState === 'complete'", 30s));
    }
    void open_local_page() {
        ASSERT_TRUE(driver->navigate("shell://localhost/blank").ok());
        ASSERT_TRUE(driver->wait_for_script(
            "return document.readyState === 'complete' && !!window.__SHELL_INTERNALS__", 30s));
    }

    UserHome user;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<WebDriver> driver;
};

TEST_F(Notifications, ALocalPageRaisesADesktopNotification) {
    start(true);
    open_local_page();
    ASSERT_TRUE(driver->execute("new Notification('Hi', { body: 'B' }); return true").ok());
    ASSERT_TRUE(wait_until([&] { return !server->calls().empty(); }, 10s));
    EXPECT_EQ(server->calls().front(),
              "('ormentaplan-desktop-e2e', uint32 0, 'ormentaplan-desktop-e2e', 'Hi', 'B', @as [], "
              "@a{sv} {}, -1)");

    // Without `new`, with a sound and without a title: the product name stands in.
    ASSERT_TRUE(
        driver
            ->execute(
                "Notification(undefined, { sound: 'bell', icon: 'dialog-info' }); return true")
            .ok());
    ASSERT_TRUE(wait_until([&] { return server->calls().size() == 2; }, 10s));
    EXPECT_EQ(server->calls()[1],
              "('ormentaplan-desktop-e2e', uint32 0, 'dialog-info', 'Ormentaplan', '', @as [], "
              "{'sound-name': <'bell'>}, -1)");
}

TEST_F(Notifications, NotifyAnswersNullWithoutANotificationService) {
    start(false);
    open_local_page();
    const auto reply = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        window.__SHELL_INTERNALS__.invoke('plugin:notification|notify', { options: { title: 'x' } })
          .then((v) => done({ ok: v }), (e) => done({ err: e }));
    )");
    EXPECT_EQ(reply.value, nlohmann::json({{"ok", nullptr}}));
}

TEST_F(Notifications, TheHostedSiteSendsNothing) {
    start(true);
    ASSERT_TRUE(driver->execute("new Notification('from the site'); return true").ok());
    const auto permission = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        setTimeout(() => done(Notification.permission), 1000);
    )");
    EXPECT_EQ(permission.value, "default");
    EXPECT_TRUE(server->calls().empty());

    // A local page learns the permission from the start check.
    open_local_page();
    EXPECT_TRUE(driver->wait_for_script("return Notification.permission === 'granted'", 5s));
    const auto readonly = driver->execute(
        "try { Notification.permission = 'denied'; return 'assigned'; } catch (e) { return "
        "e.message; }");
    EXPECT_EQ(readonly.value, "Readonly property");
}

}  // namespace
}  // namespace orm::test
