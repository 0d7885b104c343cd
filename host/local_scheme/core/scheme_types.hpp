// SPDX-License-Identifier: Apache-2.0
#pragma once
// Requests and responses of the app-owned URL schemes, independent of the engine.

#include <functional>
#include <string>
#include <string_view>

#include "base/header_list.hpp"

namespace orm {

struct SchemeRequest {
    std::string uri;
    std::string method = "GET";
    HeaderList headers;
    std::string body;
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;  // in sending order
    std::string body;
    const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Called exactly once per request, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(std::string_view webview_label, SchemeRequest request,
                                         SchemeResponder respond)>;

}  // namespace orm
