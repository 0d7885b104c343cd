// SPDX-License-Identifier: Apache-2.0
#pragma once
// Rules of the bundle's native launcher (AppRun.wrapped): which desktop entry it reads, how the
// Exec= line becomes an argument list, and the environment the program is started with.

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orm::launcher {

inline constexpr std::string_view error_self_path = "Error: Could not access /proc/self/exe";
inline constexpr std::string_view error_no_desktop_entry = "Error: No .desktop files found";
inline constexpr std::string_view error_no_exec_line =
    "Error: Executable not found, make sure there is a line starting with 'Exec='";

std::string error_scan_directory(
    std::string_view directory);  // "Error: Could not scan directory %s"
std::string error_change_directory(std::string_view directory);  // "Error: Could not cd into %s"
// "Error: Error executing '%s': %s"
std::string error_executing(std::string_view program, std::string_view system_error);

std::string warning_unsupported_field_code(char code);
std::string warning_invalid_field_code(char code);

// True when the name's last dot-suffix is ".desktop" (so ".desktop" itself counts).
bool is_desktop_entry_name(std::string_view name);

// The value of the first line that begins with "Exec=", up to the line end.
std::optional<std::string> find_exec_value(std::istream& lines);

// Splits at spaces outside double quotes; the quote characters stay in the tokens and runs of
// spaces produce no empty tokens.
std::vector<std::string> split_exec(std::string_view value);

struct LaunchArguments {
    std::vector<std::string> argv;  // argv[0] is the program as written on the Exec= line
    std::vector<std::string> warnings;
};

// Expands the field codes of the Exec= tokens with the launcher's own arguments; arguments no
// field code consumed are appended at the end.
LaunchArguments build_arguments(const std::vector<std::string>& tokens,
                                const std::vector<std::string>& args);

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The variables the launcher sets, in the order it sets them, for the bundle root `root`.
std::vector<std::pair<std::string, std::string>> launch_environment(
    std::string_view root, const EnvironmentLookup& lookup);

// The directory part of a resolved path ("/" for a file in the root directory).
std::string parent_directory(std::string_view path);

}  // namespace orm::launcher
