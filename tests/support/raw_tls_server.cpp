// SPDX-License-Identifier: Apache-2.0
#include "tests/support/raw_tls_server.hpp"

#include <gio/gio.h>

#include <stdexcept>
#include <thread>

namespace orm::test {

// Serves TLS on a loopback port, one connection at a time on a single thread, and lets a handler
// write the raw response bytes. The constructor loads the certificate, binds the listener and
// starts the thread last. serve() then accepts, shakes hands, reads the request head and calls the
// handler for each connection. The stop cancellable is passed to every accept, handshake, read and
// write, so the destructor can interrupt them before it joins the thread.
struct RawTlsServer::Impl {
    Handler handler;
    GTlsCertificate* certificate = nullptr;
    GSocketListener* listener = nullptr;
    GCancellable* stop = nullptr;
    std::thread thread;

    // Also runs when the RawTlsServer constructor throws halfway, hence the null checks.
    ~Impl() {
        if (listener) g_object_unref(listener);
        if (certificate) g_object_unref(certificate);
        if (stop) g_object_unref(stop);
    }

    void serve();
};

namespace {

// Borrows the stream and the cancellable from serve(), so a handler must not keep the connection
// after it returns.
class TlsConnection final : public RawConnection {
  public:
    TlsConnection(GIOStream* stream, GCancellable* stop) : stream_(stream), stop_(stop) {}

    bool read_head() {
        GInputStream* in = g_io_stream_get_input_stream(stream_);
        char byte = 0;
        while (head_.size() < 64 * 1024 && !head_.ends_with("\r\n\r\n")) {
            // Reading one byte at a time stops exactly after the blank line and leaves a request
            // body unread.
            if (g_input_stream_read(in, &byte, 1, stop_, nullptr) != 1) return false;
            head_ += byte;
        }
        // The loop also ends at 64 KiB, so the ending is tested again.
        return head_.ends_with("\r\n\r\n");
    }

    const std::string& request_head() const override { return head_; }

    bool write(std::string_view bytes) override {
        GOutputStream* out = g_io_stream_get_output_stream(stream_);
        while (!bytes.empty()) {
            const gssize written =
                g_output_stream_write(out, bytes.data(), bytes.size(), stop_, nullptr);
            if (written <= 0) return false;
            // A write may take only part of the data: if 4 of 10 bytes go out, the loop goes on
            // with the other 6.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

  private:
    GIOStream* stream_;
    GCancellable* stop_;
    std::string head_;
};

}  // namespace

void RawTlsServer::Impl::serve() {
    for (;;) {
        GSocketConnection* tcp = g_socket_listener_accept(listener, nullptr, stop, nullptr);
        if (!tcp) return;
        GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(tcp), certificate, nullptr);
        // A failed handshake drops just this connection, so a client that rejects the certificate
        // does not end the server.
        if (tls && g_tls_connection_handshake(G_TLS_CONNECTION(tls), stop, nullptr)) {
            TlsConnection connection(tls, stop);
            if (connection.read_head()) handler(connection);
            g_io_stream_close(tls, nullptr, nullptr);
        }
        if (tls) g_object_unref(tls);
        g_io_stream_close(G_IO_STREAM(tcp), nullptr, nullptr);
        g_object_unref(tcp);
        if (g_cancellable_is_cancelled(stop)) return;
    }
}

RawTlsServer::RawTlsServer(const TestCa& ca, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    GError* error = nullptr;
    impl_->certificate =
        g_tls_certificate_new_from_files(ca.cert_file.c_str(), ca.key_file.c_str(), &error);
    if (!impl_->certificate) {
        const std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("TLS certificate: " + text);
    }
    impl_->stop = g_cancellable_new();
    impl_->listener = g_socket_listener_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system choose; the real port is read from bound below.
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GSocketAddress* bound = nullptr;
    const gboolean listening =
        g_socket_listener_add_address(impl_->listener, address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(address);
    if (!listening) {
        const std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("listen: " + text);
    }
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    // Started last, so serve() finds every field set and an earlier throw leaves no thread to
    // join.
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

RawTlsServer::~RawTlsServer() {
    // Must come before the join, or a thread waiting in accept would never return. A running
    // handler is still waited for.
    g_cancellable_cancel(impl_->stop);
    impl_->thread.join();
}

}  // namespace orm::test
