// SPDX-License-Identifier: Apache-2.0
#include "features/notification/core/notification_script.hpp"

namespace orm::notification {

namespace detail {
// Produces the page script by filling two placeholders in a fixed text with the literals true or
// false, working on a copy so that the shared text stays unchanged.
std::string_view notification_script_text();
}

namespace {
constexpr std::string_view windows_flag = "__TEMPLATE_windows__";
constexpr std::string_view remote_start_check_flag = "__SHELL_REMOTE_START_CHECK__";

void replace_all(std::string& text, std::string_view token, std::string_view value) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), value);
        // Continues after the inserted value, so a value that contained the token could not make
        // the loop endless.
        at += value.size();
    }
}
}  // namespace

std::string_view notification_script_template() {
    return detail::notification_script_text();
}

std::string notification_page_script(bool remote_start_check) {
    std::string text(detail::notification_script_text());
    replace_all(text, windows_flag, "false");
    replace_all(text, remote_start_check_flag, remote_start_check ? "true" : "false");
    return text;
}

}  // namespace orm::notification
