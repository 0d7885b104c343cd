// Desktop notifications from real pages to a notification service on a private session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/webdriver.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// A private session bus for one test.
class PrivateBus {
  public:
    explicit PrivateBus(const UserHome& user) {
        const auto address_file = user.root.path() / "bus-address";
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                "sh", "-c",
                "exec dbus-daemon --session --nofork --nopidfile --print-address=3 3>" +
                    address_file.string()},
            current_environment(), user.logs());
        wait_until([&] { return !read_file(address_file).empty(); }, 10s);
        address_ = read_file(address_file);
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    const std::string& address() const { return address_; }

  private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// Owns org.freedesktop.Notifications on the bus and records every Notify call as text.
class NotificationServer {
  public:
    explicit NotificationServer(const std::string& address) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, address] {
            g_main_context_push_thread_default(context_);
            GError* error = nullptr;
            connection_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (connection_) {
                static const char* xml =
                    "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
                    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' "
                    "direction='in'/>"
                    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' "
                    "direction='in'/>"
                    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' "
                    "direction='out'/>"
                    "</method></interface></node>";
                GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
                static const GDBusInterfaceVTable vtable = {
                    [](GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                        auto* server = static_cast<NotificationServer*>(self);
                        char* text = g_variant_print(parameters, TRUE);
                        {
                            std::lock_guard lock(server->mutex_);
                            server->calls_.emplace_back(text);
                        }
                        g_free(text);
                        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
                    },
                    nullptr,
                    nullptr,
                    {}};
                g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                  info->interfaces[0], &vtable, this, nullptr,
                                                  nullptr);
                g_dbus_node_info_unref(info);
                GVariant* reply = g_dbus_connection_call_sync(
                    connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
                if (reply) g_variant_unref(reply);
            }
            if (error) g_error_free(error);
            ready_ = true;
            g_main_loop_run(loop_);
            if (connection_) g_object_unref(connection_);
            g_main_context_pop_thread_default(context_);
        });
        wait_until([&] { return ready_.load(); }, 10s);
    }
    ~NotificationServer() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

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
