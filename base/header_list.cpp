// SPDX-License-Identifier: Apache-2.0
#include "base/header_list.hpp"

namespace orm {

namespace {

// Finds header values by a front-to-back scan, folding only A-Z so that matching does not depend
// on the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result points into `headers`, so it dangles once that list is destroyed or reallocates.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (same_header_name(header.name, name)) return &header.value;
    }
    return nullptr;
}

}  // namespace orm
