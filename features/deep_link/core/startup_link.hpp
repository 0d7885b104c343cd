// SPDX-License-Identifier: Apache-2.0
#pragma once
// The link a desktop starts this program with: its one and only argument.

#include <optional>
#include <string>
#include <vector>

#include "base/url/url.hpp"
#include "features/deep_link/core/deep_link_config.hpp"

namespace orm::deep_link {

// `args` as the process got them, the program first. Anything but exactly one argument that
// is valid text, an absolute URL and of a configured scheme is no link.
std::optional<Url> startup_link(const std::vector<std::string>& args, const DeepLinkConfig& config);

}  // namespace orm::deep_link
