// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/external_links.hpp"

#include <algorithm>
#include <array>

#include "base/url/url.hpp"

namespace orm::host {

namespace {

// Picks the links that go to the desktop, by a scheme outside this list, and limits how often one
// DesktopHandOff lets them through.
constexpr std::array<std::string_view, 11> web_view_schemes = {
    "http", "https", "file", "data", "about", "blob", "javascript", "ws", "wss", "shell", "ipc"};

}  // namespace

bool hands_to_desktop(std::string_view uri) {
    const auto url = Url::parse(uri);
    if (!url) return false;
    const std::string_view scheme = url->scheme();
    if (scheme.empty()) return false;
    return std::find(web_view_schemes.begin(), web_view_schemes.end(), scheme) ==
           web_view_schemes.end();
}

bool DesktopHandOff::allow(bool user_gesture, std::int64_t now_ms) {
    if (!user_gesture) return false;
    // A refused call leaves last_ unchanged: after one allowed at 5000, calls at 5900 and 6000
    // give false and true.
    if (last_ && now_ms - *last_ < 1000) return false;
    last_ = now_ms;
    return true;
}

}  // namespace orm::host
