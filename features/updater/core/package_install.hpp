// SPDX-License-Identifier: Apache-2.0
#pragma once
// Installing verified release bytes by bundle kind: Debian and RPM packages through the system
// package tool with privilege escalation, everything else as an AppImage replacement. One
// install runs at a time in the process; a second waits for the first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "features/updater/core/appimage_install.hpp"
#include "features/updater/core/updater_error.hpp"
#include "runtime/bundle_kind/bundle_kind.hpp"

namespace orm::updater {

// Child processes, looked up on the search path. Errors are the operating system's text for a
// program that could not be started, written to or waited for.
class ProcessRunner {
  public:
    struct Captured {
        bool success = false;
        std::string output;  // standard output
    };

    virtual ~ProcessRunner() = default;
    // Standard streams inherited; true when it exited successfully.
    virtual Result<bool> run(const std::vector<std::string>& argv) = 0;
    // Standard output captured.
    virtual Result<Captured> run_capturing(const std::vector<std::string>& argv) = 0;
    // All three standard streams piped; `input` is written and standard input closed.
    virtual Result<bool> run_with_input(const std::vector<std::string>& argv,
                                        std::string_view input) = 0;
};

enum class PackageTool { Dpkg, Rpm };

// The content test of a Debian or RPM bundle's download.
bool is_deb_package(std::span<const std::uint8_t> bytes);
bool is_rpm_package(std::span<const std::uint8_t> bytes);

struct PackageInstall {
    PackageTool tool = PackageTool::Dpkg;
    std::filesystem::path installed;  // only its folder is used, as the last temporary location
    TempEnvironment env;
    ProcessRunner* runner = nullptr;
};

// Stages the package in a temporary folder and runs the tool as root: pkexec, else sudo -S with
// a password from zenity or kdialog, else plain sudo. Callers go through install_release.
UpdaterStatus install_package(std::span<const std::uint8_t> bytes, const PackageInstall& options);

struct ReleaseInstall {
    BundleKind kind = BundleKind::Unknown;
    std::filesystem::path installed;
    TempEnvironment env;
    ProcessRunner* runner = nullptr;           // used by the Debian and RPM kinds
    std::function<void(InstallStep)> on_step;  // AppImage replacement only; may be empty
};

// The install entry point, serialised within the process.
UpdaterStatus install_release(std::span<const std::uint8_t> bytes, const ReleaseInstall& options);

}  // namespace orm::updater
