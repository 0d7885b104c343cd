// SPDX-License-Identifier: Apache-2.0
#pragma once
// A loopback HTTP or HTTPS server for tests, running its own main context on its own thread.
// Every request is recorded as received; answers come from handlers or staged responses per path.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_ca.hpp"

namespace orm::test {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string http_version;                    // "HTTP/1.0" or "HTTP/1.1"
    std::map<std::string, std::string> headers;  // lower-case names; a repeat keeps its last value
    std::vector<std::pair<std::string, std::string>> header_list;  // as sent: in order, repeats
    std::string body;

    // The first value under `name` (any case), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
    std::size_t count(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";  // empty: only what `headers` say
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A response sent exactly as given: no Content-Type unless `headers` name one.
struct StagedResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static StagedResponse json(std::string body);
    static StagedResponse redirect(const std::string& location);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    // Port 0 picks a free one. With TLS files given, serves HTTPS.
    explicit HttpServer(int port = 0,
                        std::optional<std::pair<std::string, std::string>> tls_cert_and_key = {});
    // HTTPS with the CA's server certificate.
    explicit HttpServer(const TestCa& ca, int port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string origin() const;  // "http(s)://127.0.0.1:<port>"

    // Handlers by exact path, replacing any earlier one; unknown paths get 404.
    void route(const std::string& path, HttpHandler handler);
    void route_page(const std::string& path, const std::string& html);
    void stage(const std::string& path, StagedResponse response);

    std::vector<HttpRequest> requests() const;
    void clear_requests();
    // Waits for a request to `path` (and optionally a query containing `query_part`).
    std::optional<HttpRequest> wait_for(const std::string& path, std::chrono::milliseconds timeout,
                                        const std::string& query_part = "");

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace orm::test
