// SPDX-License-Identifier: Apache-2.0
#pragma once
// The update check: ask each endpoint in turn for a release manifest, pick this machine's
// platform entry and decide whether the release is an update.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "base/semver.hpp"
#include "features/updater/core/http_client.hpp"
#include "features/updater/core/pending_update.hpp"
#include "features/updater/core/release_manifest.hpp"
#include "features/updater/core/updater_error.hpp"
#include "features/updater/core/updater_settings.hpp"
#include "runtime/bundle_kind/bundle_kind.hpp"

namespace orm::updater {

// The running program as the check sees it.
struct RunningProgram {
    Version current_version;
    std::string os = "linux";
    std::string arch = "x86_64";
    BundleKind bundle_kind = BundleKind::Unknown;
    std::string installed_path;
};

// The check command's arguments, after validation.
struct CheckOptions {
    HeaderList headers;  // names unique (case-insensitively), in first-given order
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;  // an absolute URL's text
    std::optional<std::string> target;
    bool allow_downgrades = false;  // the "different" rule: any other version is an update
};

// The "headers" argument applied in order: a later pair replaces an earlier one of the same name.
// Fails with `HeaderSyntax` for a name that is not an HTTP token or a value holding a control
// byte other than tab.
UpdaterResult<HeaderList> apply_check_headers(
    const std::vector<std::pair<std::string, std::string>>& pairs);
bool is_header_name(std::string_view name);
bool is_header_value(std::string_view value);

// True when `release` counts as an update of `current` under the rule.
bool release_applies(const Version& current, const Version& release, bool allow_downgrades);

// The keys tried, in order, when no target is given: os-arch-bundle (for a known bundle kind),
// then os-arch.
std::vector<std::string> platform_candidates(std::string_view os, std::string_view arch,
                                             BundleKind kind);

struct SelectedPlatform {
    Url url;
    std::string signature;
};
UpdaterResult<SelectedPlatform> select_platform(const ReleaseManifest& manifest,
                                                const std::optional<std::string>& target,
                                                const RunningProgram& program);

// Runs the check on the calling thread. Nullopt: no update. The trust store variables must
// already be set and `network` read (main thread) before this runs.
UpdaterResult<std::optional<std::shared_ptr<PendingUpdate>>> run_check(
    const UpdaterSettings& settings, const RunningProgram& program, const CheckOptions& options,
    const NetworkEnvironment& network, const HttpClient& client);

}  // namespace orm::updater
