#include "features/notification/core/notification_script.hpp"

namespace orm::notification {

namespace detail {
std::string_view notification_script_text();
}

namespace {
constexpr std::string_view windows_flag = "__TEMPLATE_windows__";
}

std::string_view notification_script_template() {
    return detail::notification_script_text();
}

std::string notification_page_script() {
    std::string text(detail::notification_script_text());
    for (auto at = text.find(windows_flag); at != std::string::npos;
         at = text.find(windows_flag, at)) {
        text.replace(at, windows_flag.size(), "false");
    }
    return text;
}

}  // namespace orm::notification
