// SPDX-License-Identifier: Apache-2.0
// Stands in for the program at the end of the launcher chain: prints what it was started with as
// one JSON object on standard output.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bundle/core/bundle_environment.hpp"
#include "runtime/bundle_kind/bundle_kind.hpp"

// Gathers arguments, working directory, resolved executable path, environment, bundle warning and
// kind marker into one JSON object, so that a test can see what the launcher chain handed over.
// The warning comes from the same check the bundle environment tests cover, fed with this
// process's real values.
extern char** environ;

namespace {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    nlohmann::json report;
    report["argv"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) report["argv"].push_back(argv[i]);

    char cwd[PATH_MAX];
    report["cwd"] = getcwd(cwd, sizeof cwd) ? cwd : "";
    char exe[PATH_MAX];
    // Resolving the link gives the real file on disk, whatever name the program was started by.
    std::string executable = realpath("/proc/self/exe", exe) ? exe : "";
    report["exe"] = executable;

    report["env"] = nlohmann::json::object();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign, so A=b=c is reported as A with the value b=c.
        auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        report["env"][text.substr(0, eq)] = text.substr(eq + 1);
    }

    std::string temp_dir = env_value("TMPDIR").value_or("/tmp");
    auto warning = orm::check_bundle_environment(executable, temp_dir, env_value("APPDIR"),
                                                 env_value("APPIMAGE"));
    report["bundle_warning"] = warning ? nlohmann::json(*warning) : nlohmann::json(nullptr);
    report["marker"] = orm::bundle_kind_marker();

    // Without an indent argument the dump stays on one line, with newlines inside values escaped,
    // so a reader can take the last output line as the whole report.
    std::cout << report.dump() << std::endl;
    return 0;
}
