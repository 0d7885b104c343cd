// SPDX-License-Identifier: Apache-2.0
#pragma once
// A private session bus for one test, and a stand-in desktop notification service on it.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_runner.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

namespace orm::test {

class PrivateBus {
  public:
    explicit PrivateBus(const UserHome& user);
    const std::string& address() const { return address_; }

  private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// Owns org.freedesktop.Notifications on the bus and records every Notify call as text.
class NotificationServer {
  public:
    explicit NotificationServer(const std::string& address);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Each call's parameters in GVariant text form, in arrival order.
    std::vector<std::string> calls();

  private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace orm::test
