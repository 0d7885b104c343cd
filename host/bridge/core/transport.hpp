// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two ways an invocation arrives: a request to the `ipc` scheme, or a JSON text posted to
// the web view's message handler. Parsing and the scheme's answers live here.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url/url_cache.hpp"
#include "host/local_scheme/core/scheme_types.hpp"
#include "runtime/plugin/invocation.hpp"

namespace orm {

inline constexpr std::string_view failed_webview_reference_message =
    "failed to acquire webview reference";
inline constexpr std::string_view method_not_allowed_message = "only POST and OPTIONS are allowed";

// Steps of reading an `ipc` request: command from the path, content type, key, origin, the two
// callback ids and the body; the first failure gives the page's message.
// Addresses go through `urls` when given, so a page that keeps calling is parsed once.
Result<InvokeRequest> parse_ipc_request(SchemeRequest request, UrlCache* urls = nullptr);

// Answers of the `ipc` scheme.
SchemeResponse ipc_preflight_response();
SchemeResponse ipc_text_response(int status, std::string_view text);
SchemeResponse ipc_invoke_response(InvokeResponse response);

struct PostedMessage {
    InvokeRequest request;
    bool custom_protocol_ipc_blocked = false;
};
// Reads a posted invocation; `current_url` becomes the request URL.
Result<PostedMessage> parse_posted_message(std::string_view text, std::string current_url);
// The same without the quick reading of the page transport's own messages; for comparing.
Result<PostedMessage> parse_posted_message_in_full(std::string_view text, std::string current_url);

// What the key check writes to standard error; the expected key is never shown.
std::string invoke_key_mismatch_line(std::string_view received);

}  // namespace orm
