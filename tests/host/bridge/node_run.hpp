// SPDX-License-Identifier: Apache-2.0
#pragma once
// Running page-side JavaScript under node for the bridge tests.

#include <optional>
#include <string>
#include <vector>

namespace orm::bridge_test {

bool node_available();

struct NodeRun {
    std::optional<int> status;  // unset when node did not finish in time
    std::string out;
    std::string err;
};

// Writes each named file into a private folder, then runs `node <args...>` there; arguments
// that name one of the files are passed as its full path.
NodeRun run_node(const std::vector<std::pair<std::string, std::string>>& files,
                 const std::vector<std::string>& args);

// Runs `source` as a script and returns what it wrote to standard output.
NodeRun run_script(const std::string& source);

}  // namespace orm::bridge_test
