// SPDX-License-Identifier: Apache-2.0
#pragma once
// The updater's view of an HTTP client: one GET per call, the final response's head, then its
// body streamed in chunks. Every call makes a new client, so nothing is reused across requests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/header_list.hpp"
#include "base/result.hpp"
#include "features/updater/core/network_environment.hpp"

namespace orm::updater {

// The client's settings are fixed: this User-Agent, Accept "*/*" unless the request sets one,
// no Accept-Encoding, at most 10 redirects, HTTP/1.1 only, header names in lower case, TLS
// verified against `network.ca_file` / `network.ca_dir`.
inline constexpr std::string_view updater_user_agent = "shell-plugin-updater/2.10.1";
inline constexpr long max_redirects = 10;

struct HttpRequest {
    std::string url;
    HeaderList headers;  // sent in order; a name repeated is sent repeated
    std::optional<std::chrono::milliseconds> timeout;  // the whole exchange; none: no limit
    std::optional<std::string> proxy;  // carries every request when set; else the environment's
    NetworkEnvironment network;        // read on the main thread, never by the client itself
    // Redirects are followed only to https: a request that started secure stays secure.
    bool https_redirects_only = false;
};

struct HttpResponseHead {
    unsigned status = 0;
    std::string reason;  // the status line's reason phrase as the server sent it
    HeaderList headers;  // as received, in order
    std::string url;     // after redirects
};

// The client's own wording for what went wrong; the cause (refused, timed out, certificate
// rejected) is not part of it.
enum class TransferFailure { Builder, Request, Body, Decode, Redirect, Upgrade };

// "builder error", "error sending request", "request or response body error", "error decoding
// response body", "error following redirect", "error upgrading connection".
std::string_view transfer_failure_text(TransferFailure failure);

struct TransferError {
    TransferFailure failure = TransferFailure::Request;
    std::string message;  // the text, then " for url (<url>)" when a request URL is concerned

    static TransferError of(TransferFailure failure, std::optional<std::string_view> url);
};

// Receives one response. Called on the requesting thread.
class ResponseReader {
  public:
    virtual ~ResponseReader() = default;
    // The final response's head, before any body byte. False leaves the body unread.
    virtual bool head(const HttpResponseHead& head) = 0;
    // One chunk of the body, in order. False stops the transfer with a body error.
    virtual bool chunk(std::string_view bytes) = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // A `Builder` failure means no request was sent (an unusable proxy, say); any other failure
    // is the request's own.
    virtual Result<HttpResponseHead, TransferError> get(const HttpRequest& request,
                                                        ResponseReader& reader) const = 0;
};

}  // namespace orm::updater
