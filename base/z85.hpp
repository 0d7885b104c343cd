// SPDX-License-Identifier: Apache-2.0
#pragma once
// Z85, the printable base-85 encoding of ZeroMQ: every 4 bytes become 5 characters.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"

namespace orm {

// Fails unless the length is a multiple of 4, which Z85 requires.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace orm
