// SPDX-License-Identifier: Apache-2.0
#pragma once
// JSON text helpers shared by the URL tests and url-probe.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace orm::url_test {

// Script strings may hold lone surrogates, which the JSON reader rejects; a browser turns
// them into U+FFFD before parsing a URL, so the same is done to the escaped text.
inline std::string replace_lone_surrogate_escapes(std::string_view text) {
    auto code_unit_at = [&text](std::size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        int value = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const char c = text[k];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        const int unit = code_unit_at(i);
        if (unit < 0) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high) {
            const int next = code_unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out.append(high || low ? std::string_view("\\uFFFD") : text.substr(i, 6));
        i += 6;
    }
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace orm::url_test
