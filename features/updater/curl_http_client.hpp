// SPDX-License-Identifier: Apache-2.0
#pragma once
// The updater's HTTP client on libcurl: a new handle per request, nothing shared.

#include "features/updater/core/http_client.hpp"

namespace orm::updater {

// Initialises libcurl once; call on the main thread before any worker sends a request.
void prepare_curl();
// At start-up: initialises libcurl now only if its set-up is not thread-safe; otherwise the
// first request does it on its worker, and the start-up does not wait for the TLS library.
void prepare_curl_unless_thread_safe();

class CurlHttpClient final : public HttpClient {
  public:
    Result<HttpResponseHead, TransferError> get(const HttpRequest& request,
                                                ResponseReader& reader) const override;
};

}  // namespace orm::updater
