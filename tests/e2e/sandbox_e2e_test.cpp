// SPDX-License-Identifier: Apache-2.0
// The engine's web process under its sandbox in the real program: a mount namespace of its own
// without the user's home folder, and, where the sandbox cannot start, one warning and a window
// that works all the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both tests start the real program on a local site and wait for the page's script to call back,
// which shows that a web process is up and running the page. They then look at that process
// through /proc. The first test compares its mount namespace and file tree with the program's; the
// second breaks the sandbox in several ways and checks the fallback, the warning on stderr and a
// normal exit.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
constexpr const char* bwrap_variable = "ORMENTAPLAN_TEST_SANDBOX_BWRAP";
// Matched as a part of a line, so the reason that follows it can differ from case to case.
constexpr const char* warning_text = "the web content runs without its sandbox";

// The request for /beacon is the signal the tests wait for; it comes from script, so the page has
// not just loaded but runs.
std::string hosted_page(const std::string& run) {
    return "<!doctype html><title>Hosted</title><p>hosted</p><script>fetch('/beacon?run=" + run +
           "')</script>";
}

std::vector<std::string> warning_lines(const std::string& stderr_text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < stderr_text.size()) {
        auto end = stderr_text.find('\n', start);
        // A last line without a line break still counts. Without this step end + 1 would wrap
        // round to 0 and the loop would start over for ever.
        if (end == std::string::npos) end = stderr_text.size();
        std::string line = stderr_text.substr(start, end - start);
        if (line.find(warning_text) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(Sandbox, WebProcessHasItsOwnMountNamespaceWithoutTheHomeFolder) {
    UserHome user;
    const fs::path planted = user.home() / "planted-secret";
    write_file(planted, "not for the web process");
    auto site = serve_site();
    site->route("/", [](const HttpRequest&) {
        HttpResponse response;
        response.body = hosted_page("confined");
        // Max-Age makes this a persistent cookie, kept for a day, so the engine has a reason to
        // write it to disk; the check of the cookie file below depends on that.
        response.headers.emplace_back("Set-Cookie", "session=kept; Path=/; Max-Age=86400");
        return response;
    });
    site->route_page("/beacon", "ok");

    auto app = start_program(user, program);
    ASSERT_TRUE(site->wait_for("/beacon", 30s)) << app->stderr_text();
    const auto web = web_process_of(app->pid());
    ASSERT_TRUE(web) << "no web process below the program";

    const std::string ui_namespace = proc_link(app->pid(), "ns/mnt");
    // An empty link would make the comparison below meaningless.
    ASSERT_FALSE(ui_namespace.empty());
    EXPECT_NE(proc_link(*web, "ns/mnt"), ui_namespace);

    const fs::path web_root = "/proc/" + std::to_string(*web) + "/root";
    std::error_code error;
    // A control for the checks that follow: if even usr/lib can't be seen through this root, a
    // missing home folder would prove nothing. The error_code overload returns false where the
    // other would throw.
    if (!fs::exists(web_root / "usr/lib", error)) {
        GTEST_SKIP() << "this user cannot look into the sandbox: " << error.message();
    }
    // The same path seen through the program's root must exist, so its absence below is the
    // sandbox's doing.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(app->pid()) + "/root" + planted.string()));
    // The strings are joined because the path operator / would drop web_root when its right side
    // is an absolute path.
    EXPECT_FALSE(fs::exists(web_root.string() + planted.string(), error)) << planted;
    EXPECT_FALSE(fs::exists(web_root.string() + user.home().string(), error));
    // The sign-in cookies stay with the network process.
    const fs::path cookies = user.data_home() / "com.ormentaplan.desktop" / "cookies";
    // The file must exist before its absence from the sandbox means anything.
    ASSERT_TRUE(wait_until([&] { return fs::exists(cookies); }, 10s));
    EXPECT_FALSE(fs::exists(web_root.string() + cookies.string(), error)) << cookies;
    EXPECT_TRUE(warning_lines(app->stderr_text()).empty()) << app->stderr_text();
}

TEST(Sandbox, WithoutAWorkingBwrapWarnsOnceAndStillShowsTheSite) {
    TempDir stand_ins;
    const auto refusing = stand_ins / "bwrap";
    write_file(refusing,
               "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
    fs::permissions(refusing, fs::perms::owner_all);
    // Its parent folder is never created, so nothing can be found at this path.
    const auto missing = stand_ins / "missing" / "bwrap";
    // The engine's own bwrap, but a runtime folder whose path leaves no room for the D-Bus
    // proxy's socket: the engine would abort at its first web process.
    const auto long_runtime = stand_ins / std::string(90, 'r');
    // Linux allows 108 bytes for a socket path, closing zero included. This name takes 90, which
    // leaves 18 for the temporary folder, the slashes and the socket's own name.
    fs::create_directory(long_runtime);
    // A runtime folder is expected to be open to its owner alone, so its length stays the only
    // thing wrong with it.
    fs::permissions(long_runtime, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::string bwrap;  // empty: the engine's
        std::string runtime_dir;
        std::string reason;
    };
    const Case cases[] = {
        {"bwrap refuses the namespaces", refusing.string(), "",
         ": bwrap: No permissions to create new namespace"},
        {"no bwrap", missing.string(), "", ": " + missing.string() + " not found"},
        {"a runtime folder too deep", "", long_runtime.string(),
         ": the runtime folder's path is too long for the D-Bus proxy's sockets"},
    };
    // Each case gets a fresh home, site and program, so no warning or state carries over. A failed
    // ASSERT leaves the whole test, and the cases after it don't run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserHome user;
        auto site = serve_site();
        site->route_page("/", hosted_page("unconfined"));
        site->route_page("/beacon", "ok");
        Environment env = user.environment();
        if (!c.bwrap.empty()) env[bwrap_variable] = c.bwrap;
        if (!c.runtime_dir.empty()) env["XDG_RUNTIME_DIR"] = c.runtime_dir;

        auto app = start_program(user, program, {}, env);
        X11Client x11;
        const auto window = x11.find_window("Ormentaplan", app->pid(), 30s);
        ASSERT_TRUE(window) << app->stderr_text();
        ASSERT_TRUE(site->wait_for("/beacon", 30s)) << app->stderr_text();
        const auto web = web_process_of(app->pid());
        ASSERT_TRUE(web);
        // The same namespace on both sides shows that the web process really runs unconfined here,
        // as the warning says.
        EXPECT_EQ(proc_link(*web, "ns/mnt"), proc_link(app->pid(), "ns/mnt"));

        const auto lines = warning_lines(app->stderr_text());
        // Must stop the test on failure, since the next line reads the first element.
        ASSERT_EQ(lines.size(), 1u) << app->stderr_text();
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];

        // Asks the window to close instead of killing the program, so the exit status shows that
        // it shuts down normally without the sandbox.
        x11.request_close(*window);
        const auto status = app->wait(20s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << app->stderr_text();
    }
}

}  // namespace
}  // namespace orm::test
