// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/content_length.hpp"

#include <charconv>

namespace orm::updater {

// Strips one leading plus sign, which from_chars would reject, then lets only digits through, so
// "+42" gives 42 while "+", "++42" and "4 2" give nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // 18446744073709551616, one past the largest value, ends here as out of range.
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return length;
}

}  // namespace orm::updater
