// SPDX-License-Identifier: Apache-2.0
#pragma once
// The directories of `resolve_directory`, by number, following the XDG base-directory rules
// and the user directories of $XDG_CONFIG_HOME/user-dirs.dirs.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_decode.hpp"
#include "base/platform/xdg.hpp"
#include "base/result.hpp"

namespace orm::paths {

enum class BaseDirectory : std::uint16_t {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Public = 9,
    Video = 10,
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Desktop = 18,
    Executable = 19,
    Font = 20,
    Home = 21,
    Runtime = 22,
    Template = 23,
};

// A directory number 1 to 23; anything else fails with the JSON reader's wording.
Result<BaseDirectory> base_directory_from_json(const json::Node& node);

inline constexpr std::string_view unknown_path_message = "unknown path";

// Everything directory resolution reads, so tests can give their own.
struct PathEnvironment {
    xdg::Getenv env = xdg::process_getenv;  // HOME, XDG_*, TMPDIR
    std::string identifier;                 // per-application directory name
    std::string product_name;               // names the resource directory
    std::optional<std::string> executable;  // absolute path of the running program
    std::optional<std::string> appdir;      // the bundle root, when started from the bundle
    std::function<Result<std::string>()> current_dir = process_current_dir;

    static Result<std::string> process_current_dir();
    // The running process: its environment and /proc/self/exe.
    static PathEnvironment for_process(std::string identifier, std::string product_name,
                                       std::optional<std::string> appdir);
};

// Absolute path of the directory; fails with "unknown path" when it is not available (no home,
// no user-dirs entry, no runtime directory, no executable path).
Result<std::string> resolve_directory(BaseDirectory directory, const PathEnvironment& environment);
// The same with `path` appended (an absolute `path` replaces the directory).
Result<std::string> resolve_directory(BaseDirectory directory, std::optional<std::string_view> path,
                                      const PathEnvironment& environment);

// Entries of a user-dirs.dirs text keyed by the middle of the name ("MUSIC" for
// XDG_MUSIC_DIR): lines `XDG_<NAME>_DIR="$HOME/<relative>"` or `XDG_<NAME>_DIR="/<absolute>"`,
// backslash escapes removed; other lines and forms are skipped. Without `home` the $HOME forms
// are skipped.
std::map<std::string, std::string, std::less<>> parse_user_dirs(
    std::string_view text, std::optional<std::string_view> home);

// The user directory `name` ("DESKTOP", "MUSIC", ...) from $XDG_CONFIG_HOME/user-dirs.dirs.
std::optional<std::string> user_dir(std::string_view name, const xdg::Getenv& env);

}  // namespace orm::paths
