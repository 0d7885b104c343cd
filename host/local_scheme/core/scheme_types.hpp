// SPDX-License-Identifier: Apache-2.0
#pragma once
// Requests and responses of the app-owned URL schemes, independent of the engine.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/header_list.hpp"

namespace orm {

// Called once on the main thread with the body, or with nullopt when it is longer than the
// limit it was read with.
using BodyDone = std::function<void(std::optional<std::string>)>;
// Reads a body still held by the engine, at most `limit` bytes, and answers through `done`.
using BodyReader = std::function<void(std::size_t limit, BodyDone done)>;

struct SchemeRequest {
    std::string uri;
    std::string method = "GET";
    HeaderList headers;
    std::string body;
    // Set when the body is still with the engine (then `body` is empty): a handler reads it only
    // once the headers have said the request deserves it.
    BodyReader read_body;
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
