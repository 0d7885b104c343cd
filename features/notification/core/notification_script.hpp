#pragma once
// The page script that replaces window.Notification: the body of a feature script, for the
// bridge to wrap and inject into every page after its own scripts.

#include <string>
#include <string_view>

namespace orm::notification {

// The text as written, with the platform-flag placeholder still in it.
std::string_view notification_script_template();

// The text with the placeholder replaced by `false`: this is never the Windows build.
std::string notification_page_script();

}  // namespace orm::notification
