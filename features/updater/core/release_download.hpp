// SPDX-License-Identifier: Apache-2.0
#pragma once
// Downloading a release through an update handle: the request, progress messages for the
// page's channel, and the signature check before any byte is kept.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_decode.hpp"
#include "features/updater/core/download_progress.hpp"
#include "features/updater/core/http_client.hpp"
#include "features/updater/core/pending_update.hpp"
#include "features/updater/core/updater_error.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::updater {

// Verified release bytes held for the page until installed or closed.
class DownloadedPackage final : public Resource {
  public:
    explicit DownloadedPackage(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}
    const std::vector<std::uint8_t> bytes;
};

// The download's own header rules: a repeated name adds a value instead of replacing one.
UpdaterResult<HeaderList> apply_download_headers(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// The most a release body may grow to in memory; a larger one fails with the body error.
inline constexpr std::uint64_t max_release_size = std::uint64_t{1} << 30;

struct DownloadOptions {
    std::optional<HeaderList> headers;  // replaces the handle's when given
    std::optional<std::chrono::milliseconds> timeout;
    NetworkEnvironment network;
    std::uint64_t max_size = max_release_size;
};

// GET, stream with progress, then verify with the handle's settings key. Only verified bytes
// come back.
UpdaterResult<std::vector<std::uint8_t>> download_release(const PendingUpdate& update,
                                                          const DownloadOptions& options,
                                                          const HttpClient& client,
                                                          const ProgressSink& progress);

}  // namespace orm::updater
