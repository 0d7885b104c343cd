// SPDX-License-Identifier: Apache-2.0
#pragma once
// Links no web view can show (mailto:, tel:, a program's own scheme) go to the desktop's
// default handler instead of replacing the page with an error.

#include <string_view>

namespace orm::host {

// True when `uri` parses as a URL whose scheme is not one that web views load themselves:
// never http, https, file, data, about, blob, javascript, ws, wss or the program's own shell
// and ipc.
bool hands_to_desktop(std::string_view uri);

}  // namespace orm::host
