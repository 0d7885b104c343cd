// SPDX-License-Identifier: Apache-2.0
#include "features/notification/core/notify_arguments.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace orm::notification {

// Maps decoded options, or a ready summary and body, to the plain arguments of a Notify call.
// Fields not set here keep the struct's defaults, so actions stay empty and no earlier
// notification is named for replacement.
NotifyArguments make_notify_arguments(const NotificationData& data,
                                      std::string_view executable_name,
                                      std::string_view product_name) {
    NotifyArguments args;
    args.app_name = std::string(executable_name);
    args.app_icon = data.icon ? *data.icon : std::string(executable_name);
    args.summary = data.title ? *data.title : std::string(product_name);
    args.body = data.body.value_or(std::string());
    if (data.sound) args.hints.emplace("sound-name", *data.sound);
    return args;
}

// Takes the texts as they are: an empty summary gets no fallback, and no sound hint is added.
NotifyArguments make_notice_arguments(std::string summary, std::string body,
                                      std::string_view executable_name) {
    NotifyArguments args;
    args.app_name = std::string(executable_name);
    args.app_icon = std::string(executable_name);
    args.summary = std::move(summary);
    args.body = std::move(body);
    return args;
}

std::string executable_file_name() {
    // Selects the overload that reports failure through this variable instead of throwing, so an
    // unreadable link becomes an empty name.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path.filename().string();
}

}  // namespace orm::notification
