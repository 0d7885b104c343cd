// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "features/notification/core/notification_script.hpp"
#include "host/bridge/core/page_scripts.hpp"

namespace orm::notification {
namespace {

// Tests the notification page script by running it in Node and judging the exit code. Each test
// writes the generated script to a temporary file, starts Node through a shell and shows the
// captured output if the run fails. The first test checks the filled-in template and its syntax;
// the parameterized one hands the script and a scenario name to a JavaScript harness that does the
// actual checking.
struct NodeRun {
    int status = -1;
    std::string output;
};

// Standard error is merged into the pipe, as Node reports syntax errors and exceptions there. A
// shell that cannot be started, or one ended by a signal, gives -1, which no exit code can equal.
NodeRun run(const std::string& command) {
    NodeRun result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads to the end before pclose, so a child with much output is not blocked on a full pipe or
    // cut off.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The process id keeps test programs running at the same time from overwriting each other's
// scripts.
std::string write_temp(const std::string& stem, const std::string& text) {
    const std::string path = testing::TempDir() + stem + "-" + std::to_string(getpid()) + ".js";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string node() {
    const std::string path = ORMENTAPLAN_NODE;
    EXPECT_FALSE(path.empty()) << "node is needed to run the page script tests";
    return path;
}

TEST(PageScript, ParsesAsAFeatureScriptWithThePlatformFlagFilledIn) {
    // Shows that the placeholder is in the template at all; otherwise its absence from the
    // finished script would prove nothing.
    EXPECT_NE(notification_script_template().find("__TEMPLATE_windows__"), std::string_view::npos);
    const std::string script = notification_page_script();
    EXPECT_EQ(script.find("__TEMPLATE_windows__"), std::string::npos);
    EXPECT_EQ(script.find("__SHELL_REMOTE_START_CHECK__"), std::string::npos);
    EXPECT_NE(script.find("const remoteStartCheck = false;"), std::string::npos);
    EXPECT_NE(notification_page_script(true).find("const remoteStartCheck = true;"),
              std::string::npos);

    // The bridge wraps every feature script in this template before injecting it.
    const std::string path = write_temp("notification-wrapped", wrap_feature_script(script));
    const NodeRun checked = run(node() + " --check '" + path + "'");
    EXPECT_EQ(checked.status, 0) << checked.output;
    std::remove(path.c_str());
}

class PageScriptBehaviour : public testing::TestWithParam<const char*> {};

// The parameter serves as part of the file name and as the harness's scenario argument.
TEST_P(PageScriptBehaviour, Holds) {
    const std::string path =
        write_temp(std::string("notification-") + GetParam(), notification_page_script());
    const NodeRun outcome =
        run(node() +
            " '" ORMENTAPLAN_SOURCE_DIR "/tests/features/notification/page_script_harness.js' '" +
            path + "' " + GetParam());
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    std::remove(path.c_str());
}

// Each value has to be a scenario the harness knows. The values also become test names, so they
// are limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shim, PageScriptBehaviour,
                         testing::Values("constructs_with_new",
                                         "behaves_as_an_event_target_that_never_fires",
                                         "constructs_without_new", "constructs_without_arguments",
                                         "a_page_that_may_not_notify_is_denied_without_a_rejection",
                                         "permission_is_read_only", "start_check_stores_the_answer",
                                         "only_pages_a_grant_may_cover_make_the_start_check",
                                         "request_permission_maps_and_stores",
                                         "request_permission_rejection_resolves_denied"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
}  // namespace orm::notification
