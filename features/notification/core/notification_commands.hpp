// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bodies of the "notification" commands. The invoke layer binds the arguments (for
// `notify`: the "options" key, decoded with json::decode<NotificationData>) and answers with
// the JSON these return. The namespace has no other command.

#include <functional>
#include <string>
#include <string_view>

#include "base/json_decode.hpp"
#include "features/notification/core/notification_data.hpp"
#include "features/notification/core/notify_arguments.hpp"

namespace orm::notification {

enum class PermissionState { Granted, Denied, Prompt, PromptWithRationale };

// "granted", "denied", "prompt", "prompt-with-rationale".
std::string_view to_string(PermissionState state);

// What `notify` reads of the running program.
struct NotifySettings {
    std::string executable_name;
    std::string product_name;  // empty when none is configured
};

// Starts one delivery and returns without waiting for it.
using NotificationSender = std::function<void(NotifyArguments)>;

// `notify`: hands the notification to `send` and answers null; delivery is never awaited.
json::Value notify(const NotificationData& options, const NotifySettings& settings,
                   const NotificationSender& send);

// `request_permission`: always "granted" on this platform.
json::Value request_permission();

// `is_permission_granted`: always true on this platform.
json::Value is_permission_granted();

}  // namespace orm::notification
