// SPDX-License-Identifier: Apache-2.0
#pragma once
// The eight arguments of the desktop notification service's "Notify" call, as plain values.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "features/notification/core/notification_data.hpp"

namespace orm::notification {

struct NotifyArguments {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // every hint sent is a string
    std::int32_t expire_timeout = -1;          // the server's default

    friend bool operator==(const NotifyArguments&, const NotifyArguments&) = default;
};

// The summary falls back to `product_name` (empty when none is configured) only when the page
// gave no title; an empty title stays empty. The icon falls back to `executable_name` only when
// absent; an empty icon stays empty.
NotifyArguments make_notify_arguments(const NotificationData& data,
                                      std::string_view executable_name,
                                      std::string_view product_name);

// A notice of the program's own (not a page's): the executable's name and icon, as for pages.
NotifyArguments make_notice_arguments(std::string summary, std::string body,
                                      std::string_view executable_name);

// The file name of the running executable ("ormentaplan-desktop"); empty if it cannot be read.
std::string executable_file_name();

}  // namespace orm::notification
