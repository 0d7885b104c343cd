// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page script that replaces window.Notification: the body of a feature script, for the
// bridge to wrap and inject into every page after its own scripts.

#include <string>
#include <string_view>

namespace orm::notification {

// The text as written, with the platform-flag placeholder still in it.
std::string_view notification_script_template();

// The command whose answer sets the permission when a page loads.
inline constexpr std::string_view start_check_command = "plugin:notification|is_permission_granted";

// The text with the platform flag replaced by `false` (this is never the Windows build). With
// `remote_start_check` false, only local pages make the start check: no grant lets a remote page
// run it, and its refused request would show in the site's content-policy reports.
std::string notification_page_script(bool remote_start_check = false);

}  // namespace orm::notification
