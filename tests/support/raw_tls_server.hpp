// SPDX-License-Identifier: Apache-2.0
#pragma once
// A loopback HTTPS server that answers by writing raw bytes: for responses no well-behaved
// server sends, such as a body cut off before its first byte, a body one byte per TLS record,
// or a chunked body that never ends. Connections are served one after another on its thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/test_ca.hpp"

namespace orm::test {

// One accepted connection, past the TLS handshake and the request head.
class RawConnection {
  public:
    virtual ~RawConnection() = default;
    virtual const std::string& request_head() const = 0;
    // Writes the bytes as one TLS record; false once the client is gone or the server stops.
    virtual bool write(std::string_view bytes) = 0;
};

class RawTlsServer {
  public:
    // Called on the server's thread for each connection; the connection closes when it returns.
    using Handler = std::function<void(RawConnection&)>;

    RawTlsServer(const TestCa& ca, Handler handler);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace orm::test
