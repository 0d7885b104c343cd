// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two ways an invocation arrives: a request to the `ipc` scheme, or a JSON text posted to
// the web view's message handler. Parsing and the scheme's answers live here.

#include <cstdint>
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

// The largest body the `ipc` scheme reads: above what any command of the program takes (the
// largest, an image's pixels as a JSON array of numbers, is about 230 MiB for 64 MiB of pixels).
inline constexpr std::size_t ipc_body_limit = std::size_t{256} << 20;
inline constexpr std::string_view body_too_large_message =
    "request body is larger than the 256 MiB an invocation may carry";
// Answered with status 413 when the body is over ipc_body_limit.
SchemeResponse ipc_body_too_large_response();

// An `ipc` request read up to its body: the request without body, and the body's media type.
struct IpcHeaders {
    InvokeRequest request;
    std::string content_type;
};
// Everything but the body: command, content type, key, origin and the two callback ids. The
// headers move into the request; the body is left where it is.
Result<IpcHeaders> parse_ipc_headers(SchemeRequest& request, UrlCache* urls = nullptr);
// The last step: the body as the content type says.
Result<InvokeRequest> parse_ipc_body(IpcHeaders parsed, std::string body);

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
// What a posted invocation may hold besides its payload, which is only checked: its command,
// ids, key and options, with a header as two values. Any page can post, and the key is known
// only once the message is read, so this bounds what a page without it makes the reader build.
inline constexpr std::size_t posted_message_values = 10000;
// Reads a posted invocation; `current_url` becomes the request URL.
Result<PostedMessage> parse_posted_message(std::string_view text, std::string current_url);
// The same without the quick reading of the page transport's own messages; for comparing.
Result<PostedMessage> parse_posted_message_in_full(std::string_view text, std::string current_url);

// What the key check writes to standard error; the expected key is never shown, and a received
// key longer than invoke_key_shown_bytes is cut there.
inline constexpr std::size_t invoke_key_shown_bytes = 64;
std::string invoke_key_mismatch_line(std::string_view received);

// Keeps the key-mismatch lines a page can provoke at will from flooding standard error: at most
// lines_per_second lines in any one second, and a count of the rest once a second has passed
// without a mismatch. Times are in milliseconds of a monotonic clock.
class KeyMismatchLog {
  public:
    static constexpr int lines_per_second = 5;
    // The line to print for a mismatch now, or nullopt when it is dropped.
    std::optional<std::string> mismatch(std::string_view received, std::int64_t now_ms);
    // The count of dropped lines once a quiet second has passed, and nullopt before.
    std::optional<std::string> quiet(std::int64_t now_ms);
    bool dropping() const { return dropped_ > 0; }

  private:
    std::int64_t window_start_ = 0;
    int in_window_ = 0;
    std::int64_t last_mismatch_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace orm
