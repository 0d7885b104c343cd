// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the process was started with, taken once at start-up and kept unchanged.

#include <optional>
#include <string>
#include <vector>

namespace orm {

struct EnvironmentSnapshot {
    std::vector<std::string> args;  // operating-system strings, as given
    std::optional<std::string> appimage;
    std::optional<std::string> appdir;

    static EnvironmentSnapshot capture(int argc, char** argv);
};

}  // namespace orm
