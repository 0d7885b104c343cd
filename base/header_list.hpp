// SPDX-License-Identifier: Apache-2.0
#pragma once
// Header fields in their order, for requests and responses of any kind: the app-owned schemes,
// invocations and the updater's HTTP client.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orm {

struct Header {
    Header(std::string name_, std::string value_)
        : name(std::move(name_)), value(std::move(value_)) {}
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

// In sending or receiving order; a name repeated is kept repeated.
using HeaderList = std::vector<Header>;

// ASCII case-insensitive comparison of header names.
bool same_header_name(std::string_view a, std::string_view b);

// The first value under `name`, or null.
const std::string* find_header(const HeaderList& headers, std::string_view name);

}  // namespace orm
