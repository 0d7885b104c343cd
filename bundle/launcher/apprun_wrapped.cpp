// SPDX-License-Identifier: Apache-2.0
// AppRun.wrapped: starts the program named by the bundle's desktop entry, from the bundle's usr
// directory and with the bundle's search paths in front.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/launcher/launch_rules.hpp"

namespace {

// Finds a desktop entry beside its own executable, turns the Exec= value and the caller's
// arguments into an argument list, enters usr, sets the environment and replaces itself with the
// program. Each failing step ends the start through `fail`, which prints one line to stderr and
// supplies exit status 1.
int fail(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace launcher = orm::launcher;

    char self[PATH_MAX];
    if (realpath("/proc/self/exe", self) == nullptr) return fail(launcher::error_self_path);
    const std::string root = launcher::parent_directory(self);

    DIR* listing = opendir(root.c_str());
    if (listing == nullptr) return fail(launcher::error_scan_directory(root));
    std::optional<std::string> entry;
    // readdir promises no order, so with several desktop entries the one listed first is used.
    while (dirent* item = readdir(listing)) {
        if (launcher::is_desktop_entry_name(item->d_name)) {
            entry = root + "/" + item->d_name;
            break;
        }
    }
    closedir(listing);
    if (!entry) return fail(launcher::error_no_desktop_entry);

    // An unreadable entry has no lines, so it ends like an entry without Exec=.
    std::ifstream desktop_file(*entry);
    auto exec = launcher::find_exec_value(desktop_file);
    if (!exec) return fail(launcher::error_no_exec_line);

    // With argc 0 the range is empty; skipping a program name that is not there would start it
    // past its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto launch = launcher::build_arguments(launcher::split_exec(*exec), args);
    for (const auto& warning : launch.warnings) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }

    const std::string usr = root + "/usr";
    if (chdir(usr.c_str()) != 0) return fail(launcher::error_change_directory(usr));

    auto lookup = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    // The whole list is built before the first setenv, so every lookup sees inherited values. It
    // must be set before execvp, which searches the new PATH for a name without a slash.
    for (const auto& [name, value] : launcher::launch_environment(root, lookup)) {
        setenv(name.c_str(), value.c_str(), 1);
    }

    // These pointers refer into launch.argv, which must stay unchanged until execvp; the null ends
    // the list.
    std::vector<char*> exec_argv;
    exec_argv.reserve(launch.argv.size() + 1);
    for (auto& arg : launch.argv) exec_argv.push_back(arg.data());
    exec_argv.push_back(nullptr);
    execvp(exec_argv[0], exec_argv.data());
    return fail(launcher::error_executing(launch.argv[0], std::strerror(errno)));
}
