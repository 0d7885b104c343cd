// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a positive check leaves in the caller's resource table: the release it found and
// everything a later download and install need.

#include <chrono>
#include <optional>
#include <string>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "base/rfc3339.hpp"
#include "base/url/url.hpp"
#include "features/updater/core/http_client.hpp"
#include "features/updater/core/updater_error.hpp"
#include "features/updater/core/updater_settings.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::updater {

class PendingUpdate final : public Resource {
  public:
    std::string current_version;  // running version, canonical text
    std::string version;          // release version, canonical text
    std::optional<DateTime> date;
    std::optional<std::string> body;
    json::Value raw_json;  // the manifest as received, unknown keys included
    Url download_url;
    std::string signature;
    HeaderList headers;  // the caller's, without the automatic Accept
    std::optional<std::string> proxy;
    std::optional<std::chrono::milliseconds> timeout;  // always none after a check
    std::string target;
    std::string installed_path;
    UpdaterSettings settings;
};

// `UpdateMetadata`: {"rid", "currentVersion", "version", "date", "body", "rawJson"} in this
// order. Fails with `DateFormat` for a date RFC 3339 cannot express.
UpdaterResult<json::Value> update_metadata(ResourceId rid, const PendingUpdate& update);

}  // namespace orm::updater
