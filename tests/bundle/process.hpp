// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs a child process for the bundle tests: chosen environment and working directory, captured
// output, a time limit, and the few start-up tricks the launcher's error paths need.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orm::bundle_test {

using Environment = std::map<std::string, std::string>;

struct RunOptions {
    std::vector<std::string> argv;  // argv[0] is the path that is executed
    Environment env;                // the child's whole environment
    std::optional<std::string> cwd;
    std::chrono::seconds timeout{20};
    std::optional<long> max_open_files;  // RLIMIT_NOFILE of the child
    bool execute_from_memory = false;    // exec argv[0]'s bytes from an anonymous file
};

struct RunResult {
    int exit_status = -1;  // -1 after a signal or the time limit
    bool timed_out = false;
    std::string out;
    std::string err;
};

RunResult run(const RunOptions& options);
RunResult run(std::vector<std::string> argv, Environment env,
              std::chrono::seconds timeout = std::chrono::seconds(20),
              std::optional<std::string> cwd = std::nullopt);

// Starts a child in its own process group with its output discarded; stop it with stop_group.
int spawn(const std::vector<std::string>& argv, const Environment& env);
void stop_group(int pid);

// The ids of the running children of a process.
std::vector<int> children_of(int pid);

// The environment of the test process itself.
Environment current_environment();

}  // namespace orm::bundle_test
