// SPDX-License-Identifier: Apache-2.0
#pragma once
// The updater's transfers (libcurl) and its archive reading (libarchive) live in a module that
// is loaded on the first update command, so neither library nor what they pull in is mapped,
// relocated or initialised while the program starts.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"
#include "features/updater/core/appimage_install.hpp"
#include "features/updater/core/http_client.hpp"
#include "features/updater/core/package_install.hpp"

namespace orm::updater {

// What the module hands out. Program and module are built from this header in one build.
struct UpdaterIo {
    std::uint32_t size = sizeof(UpdaterIo);  // the module's idea of this struct, checked on load
    const HttpClient* http = nullptr;
    UpdaterStatus (*install_release)(std::span<const std::uint8_t> bytes,
                                     const ReleaseInstall& options) = nullptr;
    TempEnvironment (*temp_environment)() = nullptr;
};

// The module's one exported symbol.
inline constexpr const char* updater_io_entry = "ormentaplan_updater_io";
using UpdaterIoEntry = const UpdaterIo*();

// Loads the module beside the program (once per process, from any thread) and returns its
// table, or why it could not be loaded. A module that loaded stays loaded.
Result<const UpdaterIo*> load_updater_io();

}  // namespace orm::updater
