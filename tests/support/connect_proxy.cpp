// SPDX-License-Identifier: Apache-2.0
#include "tests/support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orm::test {

namespace {

// Tunnels TCP bytes between a client and the host it names in a CONNECT request, over IPv4
// sockets. One thread polls the listener and starts a thread running serve for each accepted
// client; serve reads the request head, notes its first line, connects upstream and copies bytes
// both ways until one side ends. The mutex guards the recorded lines and the growing thread list,
// while the atomic stop flag, checked between polls of at most 50 ms, lets the destructor join the
// threads.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
        // MSG_NOSIGNAL makes a write to a closed peer fail here; without it SIGPIPE could end the
        // whole test process.
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

int connect_to(const std::string& authority) {
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) return -1;
    const std::string host = authority.substr(0, colon);
    const std::string port = authority.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(found->ai_family, found->ai_socktype, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

ConnectProxy::ConnectProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The zeroed address asks for port 0, so the kernel picks a free port and getsockname writes
    // it back.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("proxy: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            tunnels_.emplace_back([this, client] { serve(client); });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    acceptor_.join();
    // The acceptor has ended, so the list can no longer grow. Holding the mutex during these joins
    // could deadlock, since a tunnel may still need it to record its line.
    for (auto& tunnel : tunnels_) tunnel.join();
    ::close(listener_);
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void ConnectProxy::serve(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < sizeof(buffer)) {
        pollfd waiting{client, POLLIN, 0};
        if (stopping_ || ::poll(&waiting, 1, 50) < 0) break;
        // A poll that timed out leaves revents at zero, so the loop goes round and checks the stop
        // flag again.
        if (!(waiting.revents & (POLLIN | POLLHUP))) continue;
        const auto got = ::recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // This is npos when the head was cut short; the request line is still recorded, but the client
    // gets a 502.
    const auto end = head.find("\r\n\r\n");
    const std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    const std::string connect = "CONNECT ";
    const auto version_at = line.rfind(' ');
    int upstream = -1;
    // For "CONNECT a:1 HTTP/1.1" the last space is at 11 and the authority starts at 8, so the 3
    // characters "a:1" are taken. Without a version the last space is at 7 and the request is
    // refused.
    if (end != std::string::npos && line.starts_with(connect) && version_at > connect.size()) {
        upstream = connect_to(line.substr(connect.size(), version_at - connect.size()));
    }
    if (upstream < 0) {
        static constexpr char refused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        send_all(client, refused, sizeof(refused) - 1);
        ::close(client);
        return;
    }
    static constexpr char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    bool open = send_all(client, established, sizeof(established) - 1);
    // Bytes the client sent after the request head belong to the tunnel.
    const std::string early = head.substr(end + 4);
    open = open && send_all(upstream, early.data(), early.size());
    while (open && !stopping_) {
        pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(ends, 2, 50) < 0) break;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const auto got = ::recv(ends[i].fd, buffer, sizeof(buffer), 0);
            // Index 1 - i is the opposite end. End of stream or an error on either side ends both
            // directions.
            open = got > 0 && send_all(ends[1 - i].fd, buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(upstream);
    ::close(client);
}

}  // namespace orm::test
