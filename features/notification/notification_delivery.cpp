// SPDX-License-Identifier: Apache-2.0
#include "features/notification/notification_delivery.hpp"

#include <utility>

#include "host/worker_pool.hpp"

namespace orm::notification {
namespace {

// Packs notification arguments into a D-Bus tuple and delivers it with a blocking Notify call. The
// public calls are layered: send_notice builds arguments for send_notification, which queues a
// background task, and that task finds the session bus address and runs the delivery over a
// private connection. Failures travel back as a Status and reach only the `done` callback, if
// there is one.
GVariant* utf8_string(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return g_variant_new_string(text.c_str());
    }
    host::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return g_variant_new_string(valid.get());
}

}  // namespace

host::GVariantPtr make_notify_parameters(const NotifyArguments& args) {
    GVariantBuilder actions;
    // Both builders get a definite type up front, so a list without elements still ends as a valid
    // empty array.
    g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& action : args.actions) {
        g_variant_builder_add_value(&actions, utf8_string(action));
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    for (const auto& [name, value] : args.hints) {
        g_variant_builder_add_value(
            &hints,
            g_variant_new_dict_entry(utf8_string(name), g_variant_new_variant(utf8_string(value))));
    }

    // The order is the wire signature's and must not change. These values are floating references,
    // which the tuple takes over, so none is released here.
    GVariant* children[] = {
        utf8_string(args.app_name),    g_variant_new_uint32(args.replaces_id),
        utf8_string(args.app_icon),    utf8_string(args.summary),
        utf8_string(args.body),        g_variant_builder_end(&actions),
        g_variant_builder_end(&hints), g_variant_new_int32(args.expire_timeout),
    };
    return host::GVariantPtr(
        g_variant_ref_sink(g_variant_new_tuple(children, G_N_ELEMENTS(children))));
}

Status deliver_notification(const NotifyArguments& args, const std::string& bus_address) {
    host::GErrorOut error;
    // A connection of its own: the shared session connection would outlive this delivery.
    auto connection =
        host::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
    if (!connection) return fail("cannot connect to the session bus: " + error.message());

    const host::GVariantPtr parameters = make_notify_parameters(args);
    // The expected reply type "(u)" makes any other reply an error, and the timeout of -1 selects
    // GDBus's default.
    const host::GVariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), notifications_bus_name, notifications_object_path,
        notifications_interface, "Notify", parameters.get(), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
    // Closed before the reply is checked, so both outcomes close the connection. Its own error is
    // ignored, which leaves the message in `error` that of the call.
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!reply) return fail("the Notify call failed: " + error.message());
    return {};
}

Status deliver_notification(const NotifyArguments& args) {
    host::GErrorOut error;
    const host::GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!address) return fail("no session bus: " + error.message());
    return deliver_notification(args, address.get());
}

void send_notification(NotifyArguments args, std::function<void(Status)> done) {
    host::run_in_background("notification delivery",
                            [args = std::move(args), done = std::move(done)] {
                                Status outcome = deliver_notification(args);
                                if (done) done(std::move(outcome));
                            });
}

void send_notice(std::string summary, std::string body) {
    // Read on the first notice and kept for the life of the process, even when the result is
    // empty.
    static const std::string executable = executable_file_name();
    send_notification(make_notice_arguments(std::move(summary), std::move(body), executable));
}

}  // namespace orm::notification
