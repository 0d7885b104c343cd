// SPDX-License-Identifier: Apache-2.0
#pragma once
// Links no web view can show (mailto:, tel:, a program's own scheme) go to the desktop's
// default handler instead of replacing the page with an error.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orm::host {

// True when `uri` parses as a URL whose scheme is not one that web views load themselves:
// never http, https, file, data, about, blob, javascript, ws, wss or the program's own shell
// and ipc.
bool hands_to_desktop(std::string_view uri);

// Whether a link of one window may go to the desktop now: only on the user's own gesture, and
// at most one a second, so a page cannot start programs by itself or in a loop. Times are
// milliseconds of a monotonic clock.
class DesktopHandOff {
  public:
    bool allow(bool user_gesture, std::int64_t now_ms);

  private:
    std::optional<std::int64_t> last_;
};

}  // namespace orm::host
