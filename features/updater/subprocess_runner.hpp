// SPDX-License-Identifier: Apache-2.0
#pragma once
// Child processes for the package install, on GSubprocess (search path, synchronous waits).

#include "features/updater/core/package_install.hpp"

namespace orm::features {

class SubprocessRunner final : public updater::ProcessRunner {
  public:
    Result<bool> run(const std::vector<std::string>& argv) override;
    Result<Captured> run_capturing(const std::vector<std::string>& argv) override;
    Result<bool> run_with_input(const std::vector<std::string>& argv,
                                std::string_view input) override;
};

}  // namespace orm::features
