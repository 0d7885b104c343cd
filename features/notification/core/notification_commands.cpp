// SPDX-License-Identifier: Apache-2.0
#include "features/notification/core/notification_commands.hpp"

#include "base/enum_names.hpp"

namespace orm::notification {

namespace {

// Produces the JSON answers of the notification commands. A notification is turned into arguments
// and passed to the caller's sender, while both permission commands give fixed answers, so nothing
// is stored between calls.
constexpr auto permission_states =
    enum_names<PermissionState>({{"granted", PermissionState::Granted},
                                 {"denied", PermissionState::Denied},
                                 {"prompt", PermissionState::Prompt},
                                 {"prompt-with-rationale", PermissionState::PromptWithRationale}});

}  // namespace

std::string_view to_string(PermissionState state) {
    // A value outside the table has no name and reads as "denied", so an unexpected state is never
    // reported as a grant.
    const std::string_view name = permission_states.name_of(state);
    return name.empty() ? "denied" : name;
}

json::Value notify(const NotificationData& options, const NotifySettings& settings,
                   const NotificationSender& send) {
    send(make_notify_arguments(options, settings.executable_name, settings.product_name));
    return nullptr;
}

json::Value request_permission() {
    return std::string(to_string(PermissionState::Granted));
}

json::Value is_permission_granted() {
    return true;
}

}  // namespace orm::notification
