// SPDX-License-Identifier: Apache-2.0
#pragma once
// Pieces of the URL parser shared between its source files; not part of the public interface.

#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace orm::url_internal {

inline constexpr char hex_upper[] = "0123456789ABCDEF";
// Failure reason shared by the authority parser and the host parser.
inline constexpr const char* empty_host = "empty host";

inline void append_encoded(std::string& out, unsigned char byte, percent::EncodeSet set) {
    if (percent::in_set(byte, set)) {
        out.push_back('%');
        out.push_back(hex_upper[byte >> 4]);
        out.push_back(hex_upper[byte & 0x0F]);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

void append_utf8_lossy(std::string& out, std::string_view bytes);

// Host parser: writes the serialized host to `out`; returns an error text, or nullptr on success.
const char* parse_host(std::string_view input, bool opaque, std::string& out);

}  // namespace orm::url_internal
