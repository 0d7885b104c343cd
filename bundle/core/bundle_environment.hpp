// SPDX-License-Identifier: Apache-2.0
#pragma once
// The start-up check of the bundle variables: a program that sees APPDIR or APPIMAGE but does
// not run from a mounted bundle says so, and still uses both values.

#include <optional>
#include <string>
#include <string_view>

namespace orm {

inline constexpr std::string_view bundle_environment_warning =
    "`APPDIR` or `APPIMAGE` environment variable found but this application was not detected as "
    "an AppImage; this might be a security issue.";

// Where the bundle runtime mounts bundles, relative to the temporary directory.
inline constexpr std::string_view bundle_mount_prefix = "/.mount_";

// Returns the warning when either value is set (an empty value counts as set) and the executable
// path does not start with temp_dir + "/.mount_"; nothing otherwise.
std::optional<std::string> check_bundle_environment(std::string_view executable_path,
                                                    std::string_view temp_dir,
                                                    const std::optional<std::string>& appdir,
                                                    const std::optional<std::string>& appimage);

}  // namespace orm
