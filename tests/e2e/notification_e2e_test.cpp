// SPDX-License-Identifier: Apache-2.0
// Desktop notifications from real pages to a notification service on a private session bus.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/webdriver.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Drives the real program through WebDriver and compares what page scripts see with the calls that
// reach a notification service on a private bus. Each test first calls start(), which opens the
// hosted site; open_local_page() then moves the same session to a local page, where notifications
// are allowed. The hosted site is expected to be denied quietly, with no call on the bus and no
// error reported to the page. Calls pile up in the service for the whole test, so later counts
// include earlier notifications.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// A hosted page that records what an error monitor would report, from before the shim's own
// start check can answer.
const std::string hosted_probe = R"(<!doctype html><title>Hosted</title><script>
  window.reported = [];
  window.addEventListener('unhandledrejection', (e) => window.reported.push(String(e.reason)));
  window.addEventListener('error', (e) => window.reported.push(String(e.message)));
</script>)";

// What common site code does with notifications; it answers what it saw.
const std::string site_code = R"(
  const done = arguments[arguments.length - 1];
  const options = { body: 'B' };
  const first = new Notification('Hi', options);
  // Reusing the options object, and the interface's members.
  options.body = 'again';
  const second = Notification('Again', options);
  first.onclick = () => {};
  let errors = 0;
  first.onerror = () => errors++;
  first.addEventListener('close', () => {});
  first.close();
  Notification.requestPermission((permission) => {
    setTimeout(() => done({
      permission,
      errors,
      optionsUntouched: !Object.isFrozen(options) && !('title' in options),
      shape: [first instanceof Notification, second instanceof EventTarget, typeof first.close],
      reported: window.reported || []
    }), 1000);
  });
)";

class Notifications : public ::testing::Test {
  protected:
    // The bus comes first because the service and the program's environment both need its address.
    // With with_service false the bus still runs, but server stays null, so such a test must not
    // touch it.
    void start(bool with_service) {
        bus = std::make_unique<PrivateBus>(user);
        if (with_service) server = std::make_unique<NotificationServer>(bus->address());
        site = serve_site();
        site->route_page("/", hosted_probe);
        Environment env = user.environment();
        env["SHELL_WEBVIEW_AUTOMATION"] = "true";
        env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        driver = std::make_unique<WebDriver>(env, user.logs());
        const auto reply = driver->start_session(program);
        ASSERT_TRUE(reply.ok()) << reply.value.dump();
        // This has to outlast the one second timers in the asynchronous scripts, which call done()
        // only when they fire.
        driver->set_script_timeout(10s);
        ASSERT_TRUE(driver->wait_for_script("return document.readyState === 'complete'", 30s));
    }
    // Needs start() first, for the driver. Waiting for __SHELL_INTERNALS__ as well as the loaded
    // document matters because a test calls invoke() on it straight away.
    void open_local_page() {
        ASSERT_TRUE(driver->navigate("shell://localhost/blank").ok());
        ASSERT_TRUE(driver->wait_for_script(
            "return document.readyState === 'complete' && !!window.__SHELL_INTERNALS__", 30s));
    }

    // Members are destroyed in reverse order: the driver goes before the site, the service and the
    // bus it was started with, and the user's directories go last.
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
    // The text holds the arguments of the desktop Notify call in order: program name, id to
    // replace, icon, title, body, actions, hints and timeout. Without an icon option the program's
    // name is sent as the icon, and -1 leaves the timeout to the service.
    EXPECT_EQ(server->calls().front(),
              "('ormentaplan-desktop-e2e', uint32 0, 'ormentaplan-desktop-e2e', 'Hi', 'B', @as [], "
              "@a{sv} {}, -1)");

    // Without `new`, with a sound and without a title: the product name stands in.
    ASSERT_TRUE(
        driver
            ->execute(
                "Notification(undefined, { sound: 'bell', icon: 'dialog-info' }); return true")
            .ok());
    // The first notification is still in the list, so the second one makes the count 2.
    ASSERT_TRUE(wait_until([&] { return server->calls().size() == 2; }, 10s));
    EXPECT_EQ(server->calls()[1],
              "('ormentaplan-desktop-e2e', uint32 0, 'dialog-info', 'Ormentaplan', '', @as [], "
              "{'sound-name': <'bell'>}, -1)");
}

TEST_F(Notifications, NotifyAnswersNullWithoutANotificationService) {
    start(false);
    open_local_page();
    // Both outcomes call done() under different keys, so a rejection shows up as "err" in the
    // comparison instead of as a script timeout.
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
    // The second's delay also gives a wrongly sent notification time to reach the service before
    // the list is checked for being empty.
    const auto permission = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        setTimeout(() => done(Notification.permission), 1000);
    )");
    EXPECT_EQ(permission.value, "denied");
    EXPECT_TRUE(server->calls().empty());
    const auto asked = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        Notification.requestPermission().then((value) => done({ resolved: value }),
                                              (error) => done({ rejected: String(error) }));
    )");
    EXPECT_EQ(asked.value, nlohmann::json({{"resolved", "denied"}}));

    // A local page learns the permission from the start check.
    open_local_page();
    // Polled, because the permission changes only when the start check's answer arrives, which may
    // be after the page has loaded.
    EXPECT_TRUE(driver->wait_for_script("return Notification.permission === 'granted'", 5s));
    // A silent assignment would return "assigned", so the test passes only if the setter throws
    // this very message.
    const auto readonly = driver->execute(
        "try { Notification.permission = 'denied'; return 'assigned'; } catch (e) { return "
        "e.message; }");
    EXPECT_EQ(readonly.value, "Readonly property");
}

TEST_F(Notifications, SiteCodeRunsCleanlyWhereItMayNotNotifyAndWhereItMay) {
    start(true);
    // The hosted site may not notify: nothing is sent, nothing reaches its error monitor, the
    // older callback form hears "denied" and the notification fires its error event.
    const auto hosted = driver->execute_async(site_code);
    ASSERT_TRUE(hosted.ok()) << hosted.value.dump();
    // Two notifications are made, but only the first has an onerror handler, hence one error. The
    // empty list is spelled json::array() because empty braces would not make an array.
    EXPECT_EQ(hosted.value, nlohmann::json({{"permission", "denied"},
                                            {"errors", 1},
                                            {"optionsUntouched", true},
                                            {"shape", {true, true, "function"}},
                                            {"reported", nlohmann::json::array()}}));
    EXPECT_TRUE(server->calls().empty());

    // A local page may: both notifications go out with their own titles.
    open_local_page();
    const auto local = driver->execute_async(site_code);
    ASSERT_TRUE(local.ok()) << local.value.dump();
    EXPECT_EQ(local.value["permission"], "granted");
    EXPECT_EQ(local.value["errors"], 0);
    EXPECT_EQ(local.value["optionsUntouched"], true);
    ASSERT_TRUE(wait_until([&] { return server->calls().size() == 2; }, 10s));
    // The two calls may arrive in either order, so a copy is sorted. Both texts start with the
    // same name, id and icon, so the title decides and 'Again' comes before 'Hi'.
    auto calls = server->calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_NE(calls[0].find("'Again', 'again'"), std::string::npos) << calls[0];
    // The script changes options.body to 'again' right after making the first notification; 'B'
    // here shows that its options were read when it was made.
    EXPECT_NE(calls[1].find("'Hi', 'B'"), std::string::npos) << calls[1];
}

TEST_F(Notifications, AHostedPageLoadsWithoutARequestItsContentPolicyBlocks) {
    start(true);
    // A site whose policy allows requests to itself only, with a report address.
    site->route("/strict", [](const HttpRequest&) {
        HttpResponse response;
        response.headers.emplace_back("Content-Security-Policy",
                                      "default-src 'self' 'unsafe-inline'; report-uri /csp-report");
        response.body = "<!doctype html><title>Strict</title><p>strict</p>";
        return response;
    });
    // A blocked request would make the engine post a report to this address, so a request here is
    // the sign that the page tried to send one.
    site->route_page("/csp-report", "");
    ASSERT_TRUE(driver->navigate(site->origin() + "/strict").ok());
    ASSERT_TRUE(driver->wait_for_script("return document.readyState === 'complete'", 30s));
    // Success means that nothing came, so a passing run waits the full two seconds.
    EXPECT_FALSE(site->wait_for("/csp-report", 2s)) << "the start check was sent and blocked";
    EXPECT_EQ(driver->execute("return Notification.permission").value, "denied");
}

}  // namespace
}  // namespace orm::test
