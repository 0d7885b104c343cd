// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "deep-link" plugin section: which URL schemes open this program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.hpp"
#include "base/result.hpp"

namespace orm::deep_link {

inline constexpr std::string_view desktop_protocol_mismatch_message =
    "data did not match any variant of untagged enum DesktopProtocol";

// One desktop protocol record; only its schemes matter on this platform.
struct DesktopProtocol {
    std::vector<std::string> schemes;
};

struct DeepLinkConfig {
    // "desktop" as one record or a list of them; both read as a list here.
    std::vector<DesktopProtocol> desktop;

    // Byte-for-byte equality with a configured scheme: a scheme configured in capitals never
    // matches a parsed URL, whose scheme is lower-case.
    bool contains_scheme(std::string_view scheme) const;
};

// JSON null (no section) gives nullopt; anything that is not a valid section fails with the
// decoder's message.
Result<std::optional<DeepLinkConfig>> read_deep_link_config(const json::Value& section);

}  // namespace orm::deep_link
