// SPDX-License-Identifier: Apache-2.0
// The sandbox probe against stand-ins for bwrap that fail the ways a machine can refuse the
// engine's sandbox, and against the real bwrap and D-Bus proxy the engine runs.

#include "base/platform/sandbox_probe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orm::sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Calls refusal() with three paths, for bwrap, the proxy and the runtime folder, and checks the
// optional text it returns: empty means nothing stands in the way, otherwise it holds the reason.
// The fixture gives each test its own temporary folder, where stand_in() writes shell scripts that
// are passed as bwrap, so exit status, error output and timing are under the test's control. One
// test runs the installed programs instead, and another checks how unconfined_warning() turns a
// reason into a single line.
const std::string real_bwrap = "/usr/bin/bwrap";
// The tests that expect no refusal need this program installed, because refusal() reports a proxy
// that does not exist.
const std::string real_proxy = "/usr/bin/xdg-dbus-proxy";

// The default runtime folder is 14 bytes long, far below the length limit, so tests that don't
// pass one are never refused for it.
Programs programs(const std::string& bwrap, const std::string& proxy,
                  const std::string& runtime_dir = "/run/user/1000") {
    return {bwrap, proxy, runtime_dir};
}

class SandboxProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
        // afterwards it holds the name of the folder made.
        std::string pattern = (fs::temp_directory_path() / "sandbox-probe-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string stand_in(const std::string& name, const std::string& body) {
        const auto path = dir / name;
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // script is on disk before it is made executable and run. A second call with the same name
        // replaces the earlier script.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    fs::path dir;
};

TEST_F(SandboxProbe, NamesWhatKeepsTheSandboxFromStarting) {
    struct Case {
        const char* name;
        std::string body;  // the stand-in bwrap's script; empty: no bwrap at all
        std::string expected;
    };
    // In the second case the script prints an empty line, a blank one, then the message between an
    // escape byte and a carriage return. The blank lines are skipped, the two control bytes
    // dropped and "more" is cut off, while the printable "[1m" stays. A bwrap that prints nothing
    // is described by its exit status or signal.
    const Case cases[] = {
        {"bwrap refused a user namespace",
         "echo 'bwrap: No permissions to create new namespace, likely because the kernel does "
         "not allow non-privileged user namespaces.' >&2; exit 1",
         "bwrap: No permissions to create new namespace, likely because the kernel does not allow "
         "non-privileged user namespaces."},
        {"only the first line, without control characters",
         "printf '\\n  \\n\\033[1mbwrap: setting up uid map: Permission denied\\r\\nmore\\n' >&2; "
         "exit 1",
         "[1mbwrap: setting up uid map: Permission denied"},
        {"a silent failure", "exit 3", "bwrap exited with status 3"},
        {"a crash", "kill -SEGV $$", "bwrap ended by signal 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reason =
            refusal(programs(stand_in("bwrap", c.body), real_proxy), current_environment());
        ASSERT_TRUE(reason);
        EXPECT_EQ(*reason, c.expected);
    }
}

TEST_F(SandboxProbe, RefusesProgramsThatAreMissingOrCannotRun) {
    const std::string missing = (dir / "no-such-bwrap").string();
    auto reason = refusal(programs(missing, real_proxy), current_environment());
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, missing + " not found");

    const auto plain = dir / "not-executable";
    // The stream creates the file without an execute bit, so it exists but cannot be started,
    // which must read differently from "not found".
    std::ofstream(plain) << "#!/bin/sh\n";
    reason = refusal(programs(plain.string(), real_proxy), current_environment());
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("cannot be run"), std::string::npos) << *reason;

    // A bare name is refused as it stands instead of being searched for in PATH.
    reason = refusal(programs("bwrap", real_proxy), current_environment());
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "bwrap has no absolute path");

    // The engine aborts when its D-Bus proxy cannot start, so a missing one refuses too.
    const std::string no_proxy = (dir / "no-such-proxy").string();
    // This bwrap succeeds, so the missing proxy is the only thing left to refuse.
    reason = refusal(programs(stand_in("bwrap", "exit 0"), no_proxy), current_environment());
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, no_proxy + " not found");
}

TEST_F(SandboxProbe, RefusesARuntimeFolderTooLongForTheProxySockets) {
    const std::string bwrap = stand_in("bwrap", "exit 0");
    // <runtime>/webkitgtk/bus-proxy-XXXXXX may be 106 bytes long, not one more.
    const std::string fits(106 - 27, 'r');
    // "/webkitgtk/bus-proxy-XXXXXX" takes 27 bytes, so a folder name of 79 gives exactly 106 and
    // passes, while 80 gives 107 and is refused.
    EXPECT_FALSE(refusal(programs(bwrap, real_proxy, fits), current_environment()));
    const auto reason = refusal(programs(bwrap, real_proxy, fits + "r"), current_environment());
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->starts_with("the runtime folder's path is too long")) << *reason;
}

TEST_F(SandboxProbe, RunsTheProxyInsideBwrap) {
    const auto seen = dir / "arguments";
    const auto reason = refusal(
        programs(stand_in("bwrap", "printf '%s\\n' \"$@\" > '" + seen.string() + "'"), real_proxy),
        current_environment());
    // The message after << is evaluated only when the check fails, that is, when there is a reason
    // to dereference.
    EXPECT_FALSE(reason) << *reason;
    std::ifstream in(seen);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    // The newline in the searched text makes the match end where the argument ends, so a longer
    // option with the same beginning would not count.
    EXPECT_NE(text.find("--unshare-pid\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--unshare-net\n"), std::string::npos) << text;
    // "--" ends bwrap's own options, and what follows is the command run inside: the proxy, asked
    // only for its version.
    EXPECT_TRUE(text.ends_with("--\n" + real_proxy + "\n--version\n")) << text;
}

TEST_F(SandboxProbe, GivesUpOnABwrapThatHangsOrFloods) {
    const auto start = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's place, so ending the started process ends the sleep too and
    // leaves no child holding the output open.
    auto reason = refusal(programs(stand_in("bwrap", "exec sleep 30"), real_proxy),
                          current_environment(), 300ms);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "bwrap did not finish within 300 ms");
    // Closing its output does not let a lingering bwrap past the deadline either.
    reason = refusal(programs(stand_in("bwrap", "exec 2>&-; exec sleep 30"), real_proxy),
                     current_environment(), 300ms);
    // With its error output closed, the reader sees the end of the stream at once, so the wait for
    // the process itself has to be limited as well.
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "bwrap did not finish within 300 ms");
    // Two limits of 300 ms take about 0.6 s. Ten seconds leaves room for a slow machine, yet a
    // single sleep run to its end would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // Eight million bytes without a newline are far more than a pipe holds, so a probe that waited
    // for the exit without emptying the pipe would leave the writer blocked.
    reason =
        refusal(programs(stand_in("bwrap", "head -c 8000000 /dev/zero | tr '\\0' x >&2; exit 1"),
                         real_proxy),
                current_environment());
    ASSERT_TRUE(reason);
    EXPECT_LE(reason->size(), 240u);
    // Nothing but x also rules out the timeout message, which would pass the length check.
    EXPECT_EQ(reason->find_first_not_of('x'), std::string::npos);
}

TEST_F(SandboxProbe, WarningIsOneLineWithTheReason) {
    const auto warning = unconfined_warning("bwrap: setting up uid map: Permission denied\nmore");
    EXPECT_EQ(warning.find('\n'), std::string::npos);
    EXPECT_TRUE(warning.ends_with(": bwrap: setting up uid map: Permission denied")) << warning;
    EXPECT_NE(warning.find("without its sandbox"), std::string::npos) << warning;
}

TEST_F(SandboxProbe, PassesWithTheEnginesOwnPrograms) {
    // A machine without bwrap skips this test, but one where bwrap is installed and cannot set up
    // its sandbox fails it.
    if (access(real_bwrap.c_str(), X_OK) != 0) GTEST_SKIP() << "bwrap is not installed";
    const auto reason = refusal(programs(real_bwrap, real_proxy), current_environment());
    EXPECT_FALSE(reason) << *reason;
}

}  // namespace
}  // namespace orm::sandbox
