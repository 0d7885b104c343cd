// SPDX-License-Identifier: Apache-2.0
// An update endpoint's answer: the manifest body, its version and date, and the platform pick.

#include "features/updater/core/release_manifest.hpp"

#include "base/rfc3339.hpp"
#include "base/semver.hpp"
#include "features/updater/core/update_check.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = updater::parse_manifest_body(fuzz::as_text(data, size));
    if (!document) return 0;
    auto manifest = updater::ReleaseManifest::from_json(document->root());
    if (!manifest) {
        fuzz::require(!manifest.error().empty(), "a refusal without a message");
        return 0;
    }
    // What the check answers the page is written from these, and must read back the same.
    auto version = Version::parse(manifest->version.to_string());
    fuzz::require(version && *version == manifest->version, "version does not read back");
    if (manifest->pub_date) {
        if (auto written = format_rfc3339(*manifest->pub_date)) {
            auto again = parse_rfc3339(*written);
            fuzz::require(again.has_value(), "written date does not read back");
            fuzz::require(format_rfc3339(*again).value() == *written, "written date changes");
        }
    }
    fuzz::require(manifest->platforms.has_value() ||
                      (manifest->url.has_value() && manifest->signature.has_value()),
                  "single-file form without url or signature");

    updater::RunningProgram program;
    program.current_version = Version{0, 1, 0, {}, {}};
    (void)updater::select_platform(*manifest, std::nullopt, program);
    (void)updater::select_platform(*manifest, std::string("linux-x86_64"), program);
    (void)updater::release_applies(program.current_version, manifest->version, false);
    return 0;
}
