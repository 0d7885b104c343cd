// SPDX-License-Identifier: Apache-2.0
#pragma once
// Per-user base directories following the XDG base-directory rules.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orm::xdg {

using Getenv = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> process_getenv(const char* name);

// $XDG_<kind> when it is an absolute path, else $HOME + fallback; nullopt without a home.
std::optional<std::string> data_home(const Getenv& env = process_getenv);
std::optional<std::string> config_home(const Getenv& env = process_getenv);
std::optional<std::string> cache_home(const Getenv& env = process_getenv);
std::optional<std::string> home(const Getenv& env = process_getenv);

// The value of `key` (for example "XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs file,
// read the way the user-dirs tools write it: "$HOME/..." or an absolute path, in double quotes.
std::optional<std::string> user_dir_entry(std::string_view file_text, std::string_view key,
                                          std::string_view home);

// Where downloads go: XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (created when
// missing), else the variable of that name when absolute, else ~/Downloads when it is a
// folder, else the home folder; nullopt without a home.
std::optional<std::string> download_dir(const Getenv& env = process_getenv);

}  // namespace orm::xdg
