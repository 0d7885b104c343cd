// SPDX-License-Identifier: Apache-2.0
#pragma once
// Replacing the installed AppImage with verified release bytes: either the file itself or a
// gzip-compressed tar holding it. The installed path holds the complete old or the complete new
// file at every instant, so a crash, a kill or a full disk never leaves half an application.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "features/updater/core/updater_error.hpp"

namespace orm::updater {

// The installed path names something other than a file or a folder (a device, socket or FIFO).
inline constexpr std::string_view not_a_regular_file_message = "Not a regular file";

// The environment values that decide where temporary directories go.
struct TempEnvironment {
    std::optional<std::string> tmpdir;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;

    static TempEnvironment from_process();
};

// Where temporary directories are tried, in order: TMPDIR (else /tmp), the user's cache
// directory when known, then the folder holding the installed file.
std::vector<std::filesystem::path> temp_locations(const TempEnvironment& env,
                                                  const std::filesystem::path& installed);

// An install's private directory, removed with whatever is left in it.
class ScratchDir {
  public:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Points between the install's file operations, for observing (and crash-testing) an install.
enum class InstallStep {
    TempDirReady,     // private directory made, nothing else yet
    NewFilePartial,   // part of the new file written in the temporary directory
    NewFileComplete,  // new file written, permissions set and flushed
    BackupKept,       // old file kept as the backup in the temporary directory
    Replaced,         // new file renamed over the installed path
};

struct AppImageInstall {
    std::filesystem::path installed;
    TempEnvironment env;
    std::function<void(InstallStep)> on_step;  // may be empty
};

// Installs `bytes` over `options.installed`. Callers go through install_release, which holds
// the process-wide install lock. An empty image fails with the package-format error, one over
// the release size cap or over the free space with the file-system error, before anything is
// written; an archived image gets its archived permission bits without setuid, setgid, sticky
// or write for group and others, and always with its owner's execute bit.
UpdaterStatus install_appimage(std::span<const std::uint8_t> bytes, const AppImageInstall& options);

// True for data that starts like gzip with deflate, which is read as a tar.gz.
bool looks_like_tar_gz(std::span<const std::uint8_t> bytes);

}  // namespace orm::updater
