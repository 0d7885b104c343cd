// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Content-Length of a release download, as reported to the page. Only reported, never
// enforced, so anything that is not a plain unsigned 64-bit number gives no length.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orm::updater {

// An unsigned decimal number that fits in 64 bits, optionally after one "+"; else none.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace orm::updater
