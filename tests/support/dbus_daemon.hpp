// SPDX-License-Identifier: Apache-2.0
#pragma once
// A dbus-daemon of a test's own: started with the given configuration option, and its address
// once it has printed one.

#include <memory>
#include <string>

#include "tests/support/app_runner.hpp"

namespace orm::test {

struct DbusDaemon {
    std::unique_ptr<ChildProcess> process;
    std::string address;  // empty when the daemon printed none in time
};

// `config` is the daemon's configuration option (`--session`, `--config-file=…`); the address
// goes through `address_file` in the user's folder.
DbusDaemon start_dbus_daemon(const UserHome& user, const std::string& config,
                             const Environment& env, const std::string& address_file);

}  // namespace orm::test
