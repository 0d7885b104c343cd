#pragma once
// A loopback HTTPS server for tests with responses staged per path and every request recorded
// as received. It runs its own main context on its own thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_ca.hpp"

namespace orm::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string http_version;                                  // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in order

    // The first value under `name` (any case), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
    std::size_t count(const std::string& name) const;
};

struct StagedResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static StagedResponse json(std::string body);
    static StagedResponse redirect(const std::string& location);
};

class HttpsServer {
  public:
    // Port 0 picks a free one. The certificate is the CA's server certificate.
    explicit HttpsServer(const TestCa& ca, int port = 0);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    std::string origin() const;  // "https://127.0.0.1:<port>"

    // The answer for `path` from now on; paths without one get 404.
    void stage(const std::string& path, StagedResponse response);
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace orm::test
