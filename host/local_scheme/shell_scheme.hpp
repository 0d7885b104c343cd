// SPDX-License-Identifier: Apache-2.0
#pragma once
// The `shell` scheme: serves the embedded front end under shell://localhost.

#include <memory>
#include <string>

#include "host/local_scheme/core/asset_response.hpp"
#include "host/local_scheme/core/scheme_types.hpp"
#include "runtime/context/build_context.hpp"

namespace orm::host {

// Sniffs content types with the platform's shared-mime-info database.
class GioContentSniffer final : public ContentSniffer {
  public:
    std::optional<std::string> sniff(std::string_view bytes) const override;
};

AssetServingOptions asset_serving_options(const Configuration& config);

// A handler bound to one web view, whose pages are served for `window_origin`.
SchemeHandler make_shell_scheme_handler(std::shared_ptr<const BuildContext> context,
                                        std::string window_origin);

}  // namespace orm::host
