// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

#include "features/updater/core/download_progress.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::features {

// The "updater" feature.
std::shared_ptr<Plugin> make_updater_plugin();

// A progress message as the page's channel receives it, e.g.
// {"event":"Progress","data":{"chunkLength":16384}}.
std::string progress_message_json(const updater::DownloadProgress& message);

}  // namespace orm::features
