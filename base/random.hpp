// SPDX-License-Identifier: Apache-2.0
#pragma once
// Random bytes from the operating system. Failure is reported, never replaced by weaker bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"

namespace orm::random {

Status fill(std::span<std::uint8_t> out);

Result<std::uint32_t> next_u32();

// Z85 text of `byte_count` fresh random bytes (a multiple of 4); 16 bytes give 20 characters.
Result<std::string> z85_token(std::size_t byte_count);

namespace detail {
// The getrandom(2) call as a replaceable function, so the fallback path can be exercised.
using GetrandomFn = long (*)(void* buffer, std::size_t length, unsigned flags);
Status fill_from(std::span<std::uint8_t> out, GetrandomFn getrandom_fn, const char* device_path);
}  // namespace detail

}  // namespace orm::random
