// SPDX-License-Identifier: Apache-2.0
// The Content-Length header of a release download.

#include "features/updater/core/content_length.hpp"

#include <string>

#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto length = updater::parse_content_length(text);
    if (!length) return 0;
    // Only digits after at most one "+", and the number they spell.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    fuzz::require(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos,
                  "accepted a length that is not a plain number");
    const auto first = digits.find_first_not_of('0');
    const std::string_view significant =
        first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    fuzz::require(std::to_string(*length) == significant, "the length read differs");
    return 0;
}
