// SPDX-License-Identifier: Apache-2.0
#include "tests/host/bridge/node_run.hpp"

#include <chrono>
#include <cstdlib>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::bridge_test {

// Runs JavaScript under node for the tests: run_script hands its source to run_node as a single
// file, and run_node starts the process in a temporary folder and gathers its status and output.
bool node_available() {
    // A static, so node is probed once per process and later calls reuse the result.
    static const bool available = std::system("node --version > /dev/null 2>&1") == 0;
    return available;
}

NodeRun run_node(const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<std::string>& args) {
    test::TempDir dir;
    for (const auto& [name, content] : files) test::write_file(dir / name, content);
    std::vector<std::string> argv = {"node"};
    for (const std::string& arg : args) {
        bool is_file = false;
        for (const auto& file : files) is_file = is_file || file.first == arg;
        argv.push_back(is_file ? (dir / arg).string() : arg);
    }
    test::ChildProcess child(argv, test::current_environment(), dir.path());
    NodeRun run;
    // The wait is bounded, so a script that never ends gives an unset status instead of hanging
    // the tests.
    run.status = child.wait(std::chrono::seconds(30));
    run.out = child.stdout_text();
    run.err = child.stderr_text();
    return run;
}

NodeRun run_script(const std::string& source) {
    return run_node({{"script.js", source}}, {"script.js"});
}

}  // namespace orm::bridge_test
