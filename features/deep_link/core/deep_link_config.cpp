// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/core/deep_link_config.hpp"

#include <algorithm>

#include "base/json_decode.hpp"

namespace orm::deep_link {

namespace {

// Decodes the plugin's JSON section into scheme lists and answers lookups over them. The "desktop"
// value is tried as a single record first and then as an array of records; both forms fill the
// same vector, which contains_scheme scans.
bool is_string_list(const json::Value& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); });
}

// A record needs its schemes; the other fields are checked for shape only, as they are unused.
std::optional<DesktopProtocol> read_record(const json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto schemes = value.find("schemes");
    // An empty list passes, as all_of holds for no items; such a record is valid but matches no
    // scheme.
    if (schemes == value.end() || !is_string_list(*schemes)) return std::nullopt;
    // An explicit null counts the same as an absent key, here and for the two keys below.
    if (const auto domains = value.find("domains");
        domains != value.end() && !domains->is_null() && !is_string_list(*domains))
        return std::nullopt;
    for (const char* key : {"name", "role"}) {
        if (const auto it = value.find(key);
            it != value.end() && !it->is_null() && !it->is_string())
            return std::nullopt;
    }
    return DesktopProtocol{schemes->get<std::vector<std::string>>()};
}

}  // namespace

bool DeepLinkConfig::contains_scheme(std::string_view scheme) const {
    return std::any_of(desktop.begin(), desktop.end(), [&](const DesktopProtocol& p) {
        return std::find(p.schemes.begin(), p.schemes.end(), scheme) != p.schemes.end();
    });
}

Result<std::optional<DeepLinkConfig>> read_deep_link_config(const json::Value& section) {
    // Success holding an empty optional, so callers can tell a missing section from a malformed
    // one.
    if (section.is_null()) return std::optional<DeepLinkConfig>{};
    if (!section.is_object())
        return fail(json::invalid_type(json::Value(section), "struct Config"));
    const auto found = section.find("desktop");
    if (found == section.end()) return fail(json::missing_field("desktop"));
    // Bound once: GCC 12 at -O3 misreads each further dereference of the iterator as null.
    const json::Value& desktop = *found;
    DeepLinkConfig config;
    if (auto record = read_record(desktop)) {
        config.desktop.push_back(std::move(*record));
    } else if (desktop.is_array()) {
        // One bad item rejects the whole section, while an empty array yields a config without
        // schemes.
        for (const auto& item : desktop) {
            auto listed = read_record(item);
            if (!listed) return fail(std::string(desktop_protocol_mismatch_message));
            config.desktop.push_back(std::move(*listed));
        }
    } else {
        return fail(std::string(desktop_protocol_mismatch_message));
    }
    return std::optional<DeepLinkConfig>(std::move(config));
}

}  // namespace orm::deep_link
