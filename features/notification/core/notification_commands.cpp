#include "features/notification/core/notification_commands.hpp"

namespace orm::notification {

std::string_view to_string(PermissionState state) {
    switch (state) {
        case PermissionState::Granted:
            return "granted";
        case PermissionState::Denied:
            return "denied";
        case PermissionState::Prompt:
            return "prompt";
        case PermissionState::PromptWithRationale:
            return "prompt-with-rationale";
    }
    return "denied";
}

nlohmann::json notify(const NotificationData& options, const NotifySettings& settings,
                      const NotificationSender& send) {
    send(make_notify_arguments(options, settings.executable_name, settings.product_name));
    return nullptr;
}

nlohmann::json request_permission() {
    return std::string(to_string(PermissionState::Granted));
}

nlohmann::json is_permission_granted() {
    return true;
}

}  // namespace orm::notification
