// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/pending_update.hpp"

namespace orm::updater {

UpdaterResult<json::Value> update_metadata(ResourceId rid, const PendingUpdate& update) {
    // Stays null when the release has no date; only a date that is present but cannot be formatted
    // is an error.
    json::Value date = nullptr;
    if (update.date) {
        auto text = format_rfc3339(*update.date);
        if (!text) return fail(UpdaterError::date_format());
        date = std::move(*text);
    }
    json::Value metadata = json::Value::object();
    metadata["rid"] = rid;
    metadata["currentVersion"] = update.current_version;
    metadata["version"] = update.version;
    metadata["date"] = std::move(date);
    // A missing body is sent as null, so the key is present either way.
    metadata["body"] = update.body ? json::Value(*update.body) : json::Value(nullptr);
    metadata["rawJson"] = update.raw_json;
    return metadata;
}

}  // namespace orm::updater
