// SPDX-License-Identifier: Apache-2.0
#pragma once
// Delivery of one notification to the desktop's notification service over the session bus.

#include <functional>
#include <string>

#include "base/result.hpp"
#include "features/notification/core/notify_arguments.hpp"
#include "host/gobject_ptr.hpp"

namespace orm::notification {

inline constexpr const char* notifications_bus_name = "org.freedesktop.Notifications";
inline constexpr const char* notifications_object_path = "/org/freedesktop/Notifications";
inline constexpr const char* notifications_interface = "org.freedesktop.Notifications";

// The "Notify" parameters, "(susssasa{sv}i)", as a non-floating reference. Text that is not
// UTF-8 (a file name can be anything) has its bad bytes replaced, since D-Bus strings must be.
host::GVariantPtr make_notify_parameters(const NotifyArguments& args);

// Opens a new connection to the bus at `bus_address`, makes the "Notify" call, waits for the
// reply and drops it. The failure, if any, says where it stopped.
Status deliver_notification(const NotifyArguments& args, const std::string& bus_address);

// The same on the user's session bus.
Status deliver_notification(const NotifyArguments& args);

// Returns at once; a task on the shared worker pool delivers on the session bus. Every failure
// is dropped: the page already has its answer. `done`, when given, runs on that worker with the
// outcome.
void send_notification(NotifyArguments args, std::function<void(Status)> done = {});

// The program's own notice (a finished download, say), delivered the same way.
void send_notice(std::string summary, std::string body);

}  // namespace orm::notification
