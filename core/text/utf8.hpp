#pragma once
// UTF-8 validation and repair.

#include <string>
#include <string_view>

namespace orm::utf8 {

bool is_valid(std::string_view bytes);
// Replaces every maximal invalid subsequence by U+FFFD, as the WHATWG "UTF-8 decode" does.
std::string repair(std::string_view bytes);

}  // namespace orm::utf8
