// SPDX-License-Identifier: Apache-2.0
#include "tests/support/dbus_daemon.hpp"

#include <chrono>

#include "tests/support/temp_dir.hpp"

namespace orm::test {

using namespace std::chrono_literals;

// Runs dbus-daemon through a shell that opens descriptor 3 on the address file, then polls that
// file for up to ten seconds. The exec replaces the shell, so the child process held in the result
// is the daemon itself and not a shell around it.
DbusDaemon start_dbus_daemon(const UserHome& user, const std::string& config,
                             const Environment& env, const std::string& address_file) {
    const auto path = user.root.path() / address_file;
    DbusDaemon daemon;
    daemon.process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "exec dbus-daemon " + config +
                                     " --nofork --nopidfile --print-address=3 3>" + path.string()},
        env, user.logs());
    wait_until([&] { return !read_file(path).empty(); }, 10s);
    daemon.address = read_file(path);
    while (!daemon.address.empty() && daemon.address.back() == '\n') daemon.address.pop_back();
    return daemon;
}

}  // namespace orm::test
