// SPDX-License-Identifier: Apache-2.0
// Every way AppRun.wrapped can fail to start the program: one message on standard error, status 1.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/bundle/bundle_fixture.hpp"

namespace {

using namespace orm::bundle_test;

// Starts AppRun.wrapped directly, without AppRun and the hook, on bundle roots that are each
// unusable in one particular way, and checks the exit status and both output streams. A case pairs
// a step that lays out the root with a function for the expected message, because some messages
// contain a path known only at run time. The test fills in default options before it calls
// prepare, so a case can change them, and starts the launcher last. Names double as test names, so
// they have to be unique and made of letters and digits.
struct Case {
    const char* name;
    // Prepares the bundle at the root and adjusts how the launcher is started.
    std::function<void(const fs::path& root, RunOptions& options)> prepare;
    std::function<std::string(const fs::path& root)> message;
};

// Leaves out the desktop entry and the usr folder, so that a case adds only what it needs.
// copy_file carries the permissions over, which keeps the copy executable, and throws if the
// target already exists.
void launcher_only(const fs::path& root) {
    fs::create_directories(root);
    fs::copy_file(fs::path(BUNDLE_APPDIR) / "AppRun.wrapped", root / "AppRun.wrapped");
}

const Case cases[] = {
    {"SelfPathUnresolvable",
     [](const fs::path& root, RunOptions& options) {
         build_chain_bundle(root, env_probe_name, BUNDLE_ENV_PROBE, env_probe_name);
         // Started from an anonymous file, the launcher has no path of its own.
         options.execute_from_memory = true;
     },
     [](const fs::path&) { return std::string("Error: Could not access /proc/self/exe"); }},
    {"RootNotListable",
     [](const fs::path& root, RunOptions& options) {
         // The bundle is complete, so the limit alone causes the failure: 3 permits only the
         // descriptors 0, 1 and 2, which the standard streams occupy.
         build_chain_bundle(root, env_probe_name, BUNDLE_ENV_PROBE, env_probe_name);
         // No descriptor left to open the directory with.
         options.max_open_files = 3;
     },
     [](const fs::path& root) { return "Error: Could not scan directory " + root.string(); }},
    {"NoDesktopEntry",
     [](const fs::path& root, RunOptions&) {
         launcher_only(root);
         // The name contains ".desktop" but does not end with it, so its Exec line must not be
         // picked up.
         write_file(root / "ormentaplan-desktop.desktop.bak", "[Desktop Entry]\nExec=x\n");
         fs::create_directories(root / "usr");
     },
     [](const fs::path&) { return std::string("Error: No .desktop files found"); }},
    {"NoExecLine",
     [](const fs::path& root, RunOptions&) {
         launcher_only(root);
         // Both lines contain "Exec=", yet neither begins with it. The usr folder is created as
         // well, so its absence cannot be what fails.
         write_file(root / "app.desktop",
                    "[Desktop Entry]\nType=Application\nTryExec=x\n Exec=y\n");
         fs::create_directories(root / "usr");
     },
     [](const fs::path&) {
         return std::string(
             "Error: Executable not found, make sure there is a line starting with 'Exec='");
     }},
    {"NoUsrDirectory",
     [](const fs::path& root, RunOptions&) {
         launcher_only(root);
         // The Exec line is usable, which leaves the missing usr folder as the obstacle.
         write_file(root / "app.desktop", "[Desktop Entry]\nExec=bundle-env-probe\n");
     },
     [](const fs::path& root) { return "Error: Could not cd into " + root.string() + "/usr"; }},
    {"ProgramMissing",
     [](const fs::path& root, RunOptions&) {
         // No program is passed to the builder, so the name leads nowhere. The message quotes the
         // name without its field code.
         build_chain_bundle(root, "ormentaplan-not-installed %u");
     },
     [](const fs::path&) {
         return std::string(
             "Error: Error executing 'ormentaplan-not-installed': No such file or directory");
     }},
    {"ProgramNotExecutable",
     [](const fs::path& root, RunOptions&) {
         build_chain_bundle(root, "ormentaplan-notes");
         // Mode 0644 lets the file be found but not executed, which turns the error from "No such
         // file or directory" into "Permission denied".
         write_file(root / "usr/bin/ormentaplan-notes", "not a program\n", fs::perms(0644));
     },
     [](const fs::path&) {
         return std::string("Error: Error executing 'ormentaplan-notes': Permission denied");
     }},
};

// GoogleTest finds this overload through the argument's namespace. Without it, a failing parameter
// would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class LauncherFailure : public testing::TestWithParam<Case> {};

TEST_P(LauncherFailure, PrintsItsMessageAndExitsWithStatusOne) {
    const Case& c = GetParam();
    TempDir dir("bundle-launcher-error-");
    fs::path root = dir.path() / "Ormentaplan.AppDir";
    RunOptions options;
    options.argv = {(root / "AppRun.wrapped").string(), "ormentaplan://x"};
    options.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}};
    c.prepare(root, options);

    auto result = run(options);
    EXPECT_EQ(result.exit_status, 1);
    // The comparison covers the entire stream, so a second message or a stray warning also fails
    // the test.
    EXPECT_EQ(result.err, c.message(root) + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Conditions, LauncherFailure, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

}  // namespace
