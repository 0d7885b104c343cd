// SPDX-License-Identifier: Apache-2.0
#pragma once
// The compiled-in front end. A generated source of each program build defines these.

#include <span>
#include <string_view>

namespace orm {

struct EmbeddedAsset {
    std::string_view key;                 // absolute URL path, e.g. "/index.html"
    std::span<const unsigned char> data;  // Brotli stream
};

std::span<const EmbeddedAsset> embedded_assets();
std::span<const unsigned char> default_window_icon_rgba();

}  // namespace orm
