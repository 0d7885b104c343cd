// SPDX-License-Identifier: Apache-2.0
#pragma once
// A child process for tests: explicit environment, output captured to files, bounded waits.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orm::test {

using Environment = std::map<std::string, std::string>;

// The test's own environment, to start from.
Environment current_environment();

class ChildProcess {
  public:
    ChildProcess(std::vector<std::string> argv, const Environment& env,
                 const std::filesystem::path& output_dir,
                 std::optional<std::filesystem::path> working_dir = std::nullopt);
    ~ChildProcess();  // kills the process group if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Exit status (or 128 + signal) once it ended within the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();
    void terminate();  // SIGTERM to the group, then SIGKILL after a grace period

    std::string stdout_text() const;
    std::string stderr_text() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path stdout_path_, stderr_path_;
};

// Polls `condition` every 20 ms until it holds or the timeout passes.
template <class F>
bool wait_until(F condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        struct timespec ts {
            0, 20'000'000
        };
        nanosleep(&ts, nullptr);
    }
    return condition();
}

// Processes whose parent is `parent`.
std::vector<int> child_pids(int parent);

// The target of /proc/<pid>/<entry> ("exe", "ns/mnt", ...), or empty.
std::string proc_link(int pid, const std::string& entry);

// The engine's web process among `program_pid`'s descendants (a sandbox may stand between),
// once there is one; unset after 30 s without.
std::optional<int> web_process_of(int program_pid);

// Whether `pid` is `ancestor` or was started by it or by one of its descendants.
bool descends_from(int pid, int ancestor);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port();

}  // namespace orm::test
