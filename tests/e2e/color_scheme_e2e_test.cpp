// SPDX-License-Identifier: Apache-2.0
// The desktop's colour scheme in the real program: from the settings portal or from GSettings
// into the window's theme, its theme-changed event and the pages' prefers-color-scheme.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/app_runner.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/page_session.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Starts the program with a chosen desktop colour scheme, changes the scheme while it runs and
// checks that window, event and pages agree. One source is a GSettings key file, the other a small
// settings portal served on a private bus from its own thread. The fixture subscribes to the theme
// event before a test changes anything, so the change cannot slip past. Each test then waits for
// the event and afterwards reads the window's theme and the page's media query.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
const nlohmann::json main_window = {{"kind", "Window"}, {"label", "main"}};

// Makes GSettings of programs started with `env` read the user's interface colour scheme from a
// key file, which the test can change while they run.
void use_gsettings_scheme(const UserHome& user, Environment& env, const std::string& scheme) {
    // The environment counts only when the program starts. A second call with the same env reaches
    // a running program through the rewritten file alone.
    env["GSETTINGS_BACKEND"] = "keyfile";
    write_file(user.config_home() / "glib-2.0/settings/keyfile",
               "[org/gnome/desktop/interface]\ncolor-scheme='" + scheme + "'\n");
}

// The desktop's settings portal on a private bus, with the colour scheme it is given.
class SettingsPortal {
  public:
    // Returns once the thread has tried to set up the portal, or after ten seconds. A failed setup
    // also ends the wait, so callers must check owns_name().
    SettingsPortal(const std::string& address, std::uint32_t scheme) : scheme_(scheme) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // Started in the constructor's body, when all members are initialised, including the flags
        // declared after thread_. The address is copied so the thread does not depend on the
        // caller's string.
        thread_ = std::thread([this, address] { run(address); });
        wait_until([&] { return ready_.load(); }, 10s);
    }
    ~SettingsPortal() {
        // The quit runs as a source inside the loop's own context. It therefore takes effect even
        // if the thread has not entered g_main_loop_run yet, where a direct quit would be lost.
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        // The thread uses the loop and the context until it returns, so both are released only
        // after the join.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    // The thread and the registered D-Bus object both hold a pointer to this object, so it must
    // not be copied.
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    bool owns_name() const { return owns_name_; }

    // The desktop switches: the portal tells every listener.
    void change(std::uint32_t scheme) {
        // Stored before the signal goes out, so a listener that answers the signal with a Read
        // gets the new value. Call this only when owns_name() is true, since the connection is
        // null if setup failed.
        scheme_ = scheme;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                    "color-scheme", g_variant_new_uint32(scheme)),
                                      nullptr);
    }

  private:
    void run(const std::string& address) {
        // GDBus delivers method calls to the context that is the thread's default at registration,
        // so this has to come before the object is registered.
        g_main_context_push_thread_default(context_);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection_) {
            // Only Read is declared, with two strings in. GDBus turns away calls that do not
            // match, so the handler can unpack its parameters without checking their type.
            static const char* xml =
                "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
                "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                "<arg type='v' direction='out'/></method></interface></node>";
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const char*, const char*, const char*, const char*,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                    const gchar *name_space = nullptr, *key = nullptr;
                    // The & in the format borrows the strings from parameters, so they are not
                    // freed here.
                    g_variant_get(parameters, "(&s&s)", &name_space, &key);
                    if (std::string(name_space) != "org.freedesktop.appearance" ||
                        std::string(key) != "color-scheme") {
                        g_dbus_method_invocation_return_dbus_error(
                            invocation, "org.freedesktop.portal.Error.NotFound", "not found");
                        return;
                    }
                    // Portals before version 2 wrap the value once more.
                    const auto scheme = static_cast<SettingsPortal*>(self)->scheme_.load();
                    // For scheme 1 the reply is a variant holding a variant holding the uint32 1,
                    // so the reader has to unwrap twice.
                    g_dbus_method_invocation_return_value(
                        invocation,
                        g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
                },
                nullptr,
                nullptr,
                {}};
            // The object is registered before the name is requested, so whoever sees the name on
            // the bus finds Read already in place.
            g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            // The registration holds its own reference to the interface description, so this one
            // can go.
            g_dbus_node_info_unref(info);
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) {
                std::uint32_t result = 0;
                g_variant_get(reply, "(u)", &result);
                // A failed call gives no reply and leaves the flag false, as does any answer other
                // than 1.
                owns_name_ = result == 1;
                g_variant_unref(reply);
            }
        }
        // Set even without a connection, so the constructor does not sit out its full wait. Calls
        // that arrive before the loop runs stay queued in the context.
        ready_ = true;
        g_main_loop_run(loop_);
        if (connection_) g_object_unref(connection_);
        g_main_context_pop_thread_default(context_);
    }

    std::atomic<std::uint32_t> scheme_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Written by the thread before ready_ is set and read by the test's thread afterwards; that
    // order is what makes the plain pointer visible to change().
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> owns_name_{false};
};

class ColourScheme : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title>");
    }

    void start(const Environment& env) {
        session = std::make_unique<PageSession>(user, program, env);
        ASSERT_TRUE(session->started()) << session->start_error();
        ASSERT_TRUE(session->open("shell://localhost/blank"));
        // Subscribed before the test changes the scheme, because an event sent earlier would not
        // be recorded.
        ASSERT_TRUE(session->listen("shell://theme-changed", main_window));
    }

    // What the window says it shows, and what pages are told.
    nlohmann::json theme() { return session->invoke("plugin:window|theme").value("ok", ""); }
    bool pages_dark() {
        return session->driver()
                   .execute("return matchMedia('(prefers-color-scheme: dark)').matches")
                   .value == true;
    }
    // Searches all events received so far, not just the latest. It proves a change only if the
    // same theme was not announced earlier in the session.
    bool told(const std::string& theme) {
        for (const auto& event : session->received("shell://theme-changed", main_window)) {
            if (event.value("payload", "") == theme) return true;
        }
        return false;
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
};

TEST_F(ColourScheme, GSettingsDarkPreferenceReachesTheWindowAndPagesAndFollowsChanges) {
    Environment env;
    use_gsettings_scheme(user, env, "prefer-dark");
    start(env);
    EXPECT_EQ(theme(), "dark");
    EXPECT_TRUE(pages_dark());

    // The program is running by now and picks up the new scheme from the file.
    use_gsettings_scheme(user, env, "default");
    ASSERT_TRUE(wait_until([&] { return told("light"); }, 20s))
        << session->received("shell://theme-changed", main_window).dump();
    EXPECT_EQ(theme(), "light");
    EXPECT_FALSE(pages_dark());
}

TEST_F(ColourScheme, ThePortalWinsOverGSettingsAndItsChangesFollow) {
    // Declared before the portal, so the bus outlives the portal's connection to it.
    PrivateBus bus(user);
    SettingsPortal portal(bus.address(), 1);
    ASSERT_TRUE(portal.owns_name());
    Environment env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    // GSettings says light while the portal says dark, so the theme shows which of the two was
    // followed.
    use_gsettings_scheme(user, env, "prefer-light");
    start(env);
    ASSERT_TRUE(wait_until([&] { return theme() == "dark"; }, 10s));
    EXPECT_TRUE(pages_dark());

    // The key file stays as it is, so the event can only stem from the portal's signal.
    portal.change(2);
    ASSERT_TRUE(wait_until([&] { return told("light"); }, 20s))
        << session->received("shell://theme-changed", main_window).dump();
    EXPECT_EQ(theme(), "light");
    EXPECT_FALSE(pages_dark());
}

}  // namespace
}  // namespace orm::test
