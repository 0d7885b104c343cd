// SPDX-License-Identifier: Apache-2.0
#include "tests/support/notification_server.hpp"

#include <gio/gio.h>

#include <utility>

#include "tests/support/dbus_daemon.hpp"

namespace orm::test {

using namespace std::chrono_literals;

// Gives a test its own session bus and a thread that answers Notify calls on a bus. PrivateBus
// starts the daemon and keeps its process and address. NotificationServer connects to an address
// on its own thread, exports the object, asks for the name and then runs a main loop, while the
// constructor waits for ready_. The handler appends to calls_ on that thread and calls() reads it
// from the test's, so both take mutex_. The destructor quits the loop and joins the thread before
// it frees either.
PrivateBus::PrivateBus(const UserHome& user) {
    // Services the bus starts by themselves (the accessibility bus's launcher, asked for by the
    // engine) must not leave their addresses on the X server the other tests share.
    Environment env = current_environment();
    env.erase("DISPLAY");
    auto daemon = start_dbus_daemon(user, "--session", env, "bus-address");
    daemon_ = std::move(daemon.process);
    address_ = std::move(daemon.address);
}

NotificationServer::NotificationServer(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, address] {
        // GDBus runs an object's method handler in the context that was the thread default when
        // the object was registered. Without this push, Notify would be dispatched to the global
        // default context instead of loop_.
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
                    // TRUE adds type annotations, so an unsigned 5 is recorded as "uint32 5" and
                    // not as a bare 5.
                    char* text = g_variant_print(parameters, TRUE);
                    {
                        std::lock_guard lock(server->mutex_);
                        server->calls_.emplace_back(text);
                    }
                    g_free(text);
                    // Each caller gets notification id 1. This call also consumes the invocation,
                    // so nothing is left to free here.
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
                },
                nullptr,
                nullptr,
                {}};
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            // The name is requested after the object is registered, so a client that sees the name
            // taken finds Notify already there.
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
        if (error) g_error_free(error);
        // Set even when the connection failed, so the constructor need not sit out its timeout;
        // calls() then stays empty.
        ready_ = true;
        g_main_loop_run(loop_);
        if (connection_) g_object_unref(connection_);
        g_main_context_pop_thread_default(context_);
    });
    wait_until([&] { return ready_.load(); }, 10s);
}

NotificationServer::~NotificationServer() {
    // While the loop runs, its thread owns context_, so the quit is queued and runs there, once.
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

std::vector<std::string> NotificationServer::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace orm::test
