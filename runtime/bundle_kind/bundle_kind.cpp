// SPDX-License-Identifier: Apache-2.0
#include "runtime/bundle_kind/bundle_kind.hpp"

#include <array>

namespace orm {

namespace {

struct MarkerEntry {
    std::string_view text;
    BundleKind kind;
    std::string_view name;
};

// Each text must be exactly bundle_kind_marker_size characters long to fit the space in the
// executable.
constexpr std::array<MarkerEntry, 5> marker_entries{{
    {"__SHELL_BUNDLE_TYPE_VAR_DEB", BundleKind::Deb, "deb"},
    {"__SHELL_BUNDLE_TYPE_VAR_RPM", BundleKind::Rpm, "rpm"},
    {"__SHELL_BUNDLE_TYPE_VAR_APP", BundleKind::AppImage, "appimage"},
    {"__SHELL_BUNDLE_TYPE_VAR_MSI", BundleKind::Msi, "msi"},
    {"__SHELL_BUNDLE_TYPE_VAR_NSS", BundleKind::Nsis, "nsis"},
}};

}  // namespace

// One contiguous, exported, volatile run: the compiler may neither fold nor split it, and every
// read goes to the bytes the packaging step may have rewritten.
extern "C" {
__attribute__((used, visibility("default"))) volatile const char
    ormentaplan_bundle_kind_marker[bundle_kind_marker_size + 1] = "__SHELL_BUNDLE_TYPE_VAR_APP";
}

std::string bundle_kind_marker() {
    std::string text(bundle_kind_marker_size, '\0');
    // Copied byte by byte because the standard string and memory functions do not accept volatile
    // data.
    for (std::size_t i = 0; i < bundle_kind_marker_size; ++i) {
        text[i] = ormentaplan_bundle_kind_marker[i];
    }
    return text;
}

BundleKind bundle_kind_from_marker(std::string_view marker) {
    for (const auto& entry : marker_entries) {
        if (marker == entry.text) return entry.kind;
    }
    return BundleKind::Unknown;
}

std::string_view bundle_name(BundleKind kind) {
    for (const auto& entry : marker_entries) {
        if (entry.kind == kind) return entry.name;
    }
    // Unknown has no row in the table and ends up here.
    return "unknown";
}

BundleKind current_bundle_kind() {
    return bundle_kind_from_marker(bundle_kind_marker());
}

}  // namespace orm
