// SPDX-License-Identifier: Apache-2.0
// The texts the web engine's sandboxed web process makes, in a German session of the assembled
// bundle: from the bundle's catalogue on a machine without the engine's, from the system's where
// it has one. Each case runs in a private mount namespace that hides or replaces the system's
// catalogue and puts the test build of the program (which takes its site from the environment)
// in the place of the bundle's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path appdir = BUNDLE_APPDIR;
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
const fs::path system_messages = "/usr/share/locale/de/LC_MESSAGES";
constexpr const char* engine_catalogue = "WebKitGTK-4.1.mo";
constexpr const char* missing_value = "Fill out this field";

// $1 the bundle, $2 the program to run in it, $3 a copy of the system's German catalogues to
// show in their place (empty: the system's own), $4 a file to show as the system's catalogue of
// the engine (empty: none, if $3 has none). The bundle is mounted where the runtime mounts it.
constexpr const char* in_private_mounts = R"(set -e
messages=/usr/share/locale/de/LC_MESSAGES
[ -z "$3" ] || mount --bind "$3" "$messages"
[ -z "$4" ] || mount --bind "$4" "$messages/WebKitGTK-4.1.mo"
bundle="$TMPDIR/.mount_Ormentaplan"
mkdir "$bundle"
mount --bind "$1" "$bundle"
mount --bind "$2" "$bundle/usr/bin/ormentaplan-desktop"
exec "$bundle/AppRun"
)";

std::string output_of(const std::vector<std::string>& argv, const fs::path& logs) {
    ChildProcess child(argv, current_environment(), logs);
    const auto status = child.wait(30s);
    return status && *status == 0 ? child.stdout_text() : "";
}

bool can_mount_privately(const fs::path& scratch) {
    ChildProcess probe({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs tmpfs \"$0\"", scratch.string()},
                       current_environment(), scratch);
    const auto status = probe.wait(30s);
    return status && *status == 0;
}

// The translation of `id` in a compiled catalogue, as its decompiler prints it.
std::string translation(const fs::path& catalogue, const std::string& id, const fs::path& logs) {
    std::istringstream lines(
        output_of({"/usr/bin/msgunfmt", "--no-wrap", catalogue.string()}, logs));
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        if (found && line.starts_with("msgstr \"") && line.ends_with("\""))
            return line.substr(8, line.size() - 9);
        found = line == "msgid \"" + id + "\"";
    }
    return "";
}

const std::string form_page = R"(<!doctype html><html lang=de><title>Formular</title>
<form><input id=name required></form>
<script>
  fetch('/beacon', {method: 'POST', body: document.getElementById('name').validationMessage});
</script>)";

TEST(BundleLanguages, TheWebProcessTakesTheSystemsCatalogueElseTheBundles) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    TempDir scratch;
    if (!can_mount_privately(scratch.path()))
        GTEST_SKIP() << "needs a private mount namespace (root) to hide the system's catalogue";

    const std::string bundled =
        translation(appdir / "usr/share/locale/de/LC_MESSAGES" / engine_catalogue, missing_value,
                    scratch.path());
    ASSERT_FALSE(bundled.empty()) << "the bundle's catalogue has no text for " << missing_value;

    // The machine without the engine: its German catalogues without the engine's.
    const fs::path without_engine = scratch.path() / "without-engine";
    fs::copy(system_messages, without_engine, fs::copy_options::recursive);
    fs::remove(without_engine / engine_catalogue);
    // The machine with an engine of its own, whose catalogue the test can tell from the bundle's.
    const std::string own_text = "Dieses Feld bitte ausfüllen (Systemkatalog)";
    const fs::path own_source = scratch.path() / "own.po";
    {
        std::ofstream po(own_source);
        po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
           << "msgid \"" << missing_value << "\"\nmsgstr \"" << own_text << "\"\n";
    }
    const fs::path own_catalogue = scratch.path() / "own.mo";
    output_of({"/usr/bin/msgfmt", "-o", own_catalogue.string(), own_source.string()},
              scratch.path());
    ASSERT_TRUE(fs::is_regular_file(own_catalogue));

    struct Case {
        const char* machine;
        fs::path messages;
        fs::path engine_catalogue;
        std::string expected;
    } cases[] = {
        {"without the engine's catalogue", without_engine, {}, bundled},
        {"with a catalogue of its own", {}, own_catalogue, own_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        UserHome user;
        auto site = serve_site();
        site->route_page("/", form_page);
        site->route_page("/beacon", "");
        Environment env = user.environment();
        // LANGUAGE picks the catalogue under any locale but plain C, and the machine may have no
        // German locale compiled.
        env["LANGUAGE"] = "de";
        env["LANG"] = "C.UTF-8";
        env.erase("LC_ALL");
        env.erase("LC_MESSAGES");
        auto app = start_program(user, "/usr/bin/unshare",
                                 {"--mount", "--propagation", "private", "/bin/bash", "-c",
                                  in_private_mounts, "in-private-mounts", appdir.string(), program,
                                  c.messages.string(), c.engine_catalogue.string()},
                                 env);
        const auto beacon = site->wait_for("/beacon", 60s);
        ASSERT_TRUE(beacon) << app->stderr_text();
        EXPECT_EQ(beacon->body, c.expected);

        // The web process read it inside its sandbox.
        const auto web_process = web_process_of(app->pid());
        ASSERT_TRUE(web_process) << app->stderr_text();
        EXPECT_NE(proc_link(*web_process, "ns/mnt"), proc_link(app->pid(), "ns/mnt"));
    }
}

}  // namespace
}  // namespace orm::test
