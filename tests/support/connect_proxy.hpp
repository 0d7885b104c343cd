// SPDX-License-Identifier: Apache-2.0
#pragma once
// A loopback HTTP proxy for tests that tunnels CONNECT requests and records each request line.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orm::test {

class ConnectProxy {
  public:
    ConnectProxy();  // listens on 127.0.0.1, a free port
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }
    std::string url() const;  // "http://127.0.0.1:<port>"
    // Request lines as received, e.g. "CONNECT 127.0.0.1:443 HTTP/1.1".
    std::vector<std::string> request_lines() const;

  private:
    void serve(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::thread> tunnels_;
};

}  // namespace orm::test
