// SPDX-License-Identifier: Apache-2.0
#pragma once
// The bundle-kind marker: a 27-byte text in the executable that the packaging step rewrites
// in place to record which kind of bundle the program was shipped in.

#include <string>
#include <string_view>

namespace orm {

enum class BundleKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

inline constexpr std::size_t bundle_kind_marker_size = 27;

// Reads the marker from the running executable's data at run time.
std::string bundle_kind_marker();
// Interprets a marker text (the whole text; any other length is unknown).
BundleKind bundle_kind_from_marker(std::string_view marker);
// The bundle name used in URLs and platform keys: "deb", "rpm", "appimage", "msi", "nsis",
// "unknown".
std::string_view bundle_name(BundleKind kind);
BundleKind current_bundle_kind();

}  // namespace orm
