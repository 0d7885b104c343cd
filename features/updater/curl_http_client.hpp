#pragma once
// The updater's HTTP client on libcurl: a new handle per request, nothing shared.

#include "features/updater/core/http_client.hpp"

namespace orm::updater {

// Initialises libcurl once; call on the main thread before any worker sends a request.
void prepare_curl();

class CurlHttpClient final : public HttpClient {
  public:
    Result<HttpResponseHead, TransferError> get(const HttpRequest& request,
                                                ResponseReader& reader) const override;
};

}  // namespace orm::updater
