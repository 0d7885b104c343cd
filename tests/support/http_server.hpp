#pragma once
// A loopback HTTP server for tests, running its own main context on its own thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orm::test {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    // Port 0 picks a free one. With TLS files given, serves HTTPS.
    explicit HttpServer(int port = 0,
                        std::optional<std::pair<std::string, std::string>> tls_cert_and_key = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string origin() const;

    // Handlers by exact path; unknown paths get 404.
    void route(const std::string& path, HttpHandler handler);
    void route_page(const std::string& path, const std::string& html);

    std::vector<HttpRequest> requests() const;
    // Waits for a request to `path` (and optionally a query containing `query_part`).
    std::optional<HttpRequest> wait_for(const std::string& path, std::chrono::milliseconds timeout,
                                        const std::string& query_part = "");

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace orm::test
