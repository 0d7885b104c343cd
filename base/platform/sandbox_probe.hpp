// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whether the web engine's process sandbox can start on this machine. The engine starts its
// helpers through bwrap, with a D-Bus proxy inside a sandbox of its own, and aborts when either
// fails, so the program runs that pair once, before the first web process, and goes without the
// sandbox when it cannot.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orm::sandbox {

struct Programs {
    std::string bwrap;        // the bwrap the engine runs (its path is compiled into the engine)
    std::string dbus_proxy;   // the xdg-dbus-proxy the engine runs inside bwrap
    std::string runtime_dir;  // the user's runtime folder, where the proxy's sockets go
};

// A copy of this process's environment ("NAME=value"), which bwrap gets as the engine's would.
std::vector<std::string> current_environment();

// Why the sandbox cannot run here, in a few words, or nothing when it can. Runs bwrap with
// `environment` and waits at most `timeout` for it; safe on any thread.
std::optional<std::string> refusal(const Programs& programs,
                                   const std::vector<std::string>& environment,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The one line on standard error when the program starts without the sandbox.
std::string unconfined_warning(std::string_view reason);

}  // namespace orm::sandbox
