// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/core/startup_link.hpp"

namespace orm::deep_link {

std::optional<Url> startup_link(const std::vector<std::string>& args,
                                const DeepLinkConfig& config) {
    if (args.size() != 2) return std::nullopt;
    const std::string& argument = args[1];
    if (!utf8::is_valid(argument)) return std::nullopt;
    auto url = Url::parse(argument);
    // Tested on the parsed URL, whose scheme is lower-case, so `DEMO:x` matches a configured
    // `demo`.
    if (!url || !config.contains_scheme(url->scheme())) return std::nullopt;
    return std::move(*url);
}

}  // namespace orm::deep_link
