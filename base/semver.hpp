// SPDX-License-Identifier: Apache-2.0
#pragma once
// Semantic Versioning 2.0.0 versions: strict parsing, canonical text and the release order
// the updater decides with.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated pre-release identifiers, empty when there are none
    std::string build;  // dot-separated build-metadata identifiers, empty when there are none

    // Accepts exactly MAJOR.MINOR.PATCH[-PRE][+BUILD]; no "v" prefix, no surrounding space.
    static Result<Version> parse(std::string_view text);

    std::string to_string() const;

    // Precedence, then build metadata as a tie-break (none lowest), so 0.1.0 < 0.1.0+1 < 0.1.0+2;
    // two versions compare equal only when their texts are equal.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) = default;
};

}  // namespace orm
