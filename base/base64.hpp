// SPDX-License-Identifier: Apache-2.0
#pragma once
// Strict base64 with the standard alphabet: "=" padding required, no whitespace, no URL-safe
// letters, and the unused bits of the last symbol must be zero.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orm::base64 {

Result<std::vector<std::uint8_t>> decode(std::string_view text);

std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace orm::base64
