// SPDX-License-Identifier: Apache-2.0
#pragma once
// The release manifest an update endpoint answers with, in its per-platform or single-file form.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "base/rfc3339.hpp"
#include "base/semver.hpp"
#include "base/url/url.hpp"

namespace orm::updater {

struct PlatformEntry {
    Url url;
    std::string signature;

    static Result<PlatformEntry> from_json(const json::Node& node);
};

struct ReleaseManifest {
    Version version;  // every leading "v" of the text removed
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // Present (not null) in the per-platform form; then the top-level pair below is ignored.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    // The single-file form's pair, which serves every platform; both set unless `platforms` is.
    std::optional<Url> url;
    std::optional<std::string> signature;

    // Fails with the reader's message ("missing field `version`", "duplicate field `version`",
    // "the `url` field was not set on the updater response", ...).
    static Result<ReleaseManifest> from_json(const json::Node& node);
};

// Manifests are read whole into memory; larger bodies are refused.
inline constexpr std::size_t max_manifest_size = 16 * 1024 * 1024;
// Deeper nesting than any manifest needs is refused before it is built.
inline constexpr std::size_t max_manifest_depth = 64;

// Parses a response body as JSON, failing for text that is not JSON or nests deeper than the
// bound above.
Result<json::Document> parse_manifest_body(std::string_view body);

}  // namespace orm::updater
