// SPDX-License-Identifier: Apache-2.0
#include "bundle/core/bundle_environment.hpp"

namespace orm {

// Compares paths purely as text, and only once a variable is set: with temp_dir /tmp,
// /tmp/.mount_x/usr/bin/app gives nothing, while /usr/bin/app gives the warning. The prefix is
// appended directly, so temp_dir comes without a trailing slash.
std::optional<std::string> check_bundle_environment(std::string_view executable_path,
                                                    std::string_view temp_dir,
                                                    const std::optional<std::string>& appdir,
                                                    const std::optional<std::string>& appimage) {
    if (!appdir && !appimage) return std::nullopt;
    std::string mount_root(temp_dir);
    mount_root += bundle_mount_prefix;
    if (executable_path.starts_with(mount_root)) return std::nullopt;
    return std::string(bundle_environment_warning);
}

}  // namespace orm
