// SPDX-License-Identifier: Apache-2.0
#include "runtime/context/environment.hpp"

#include <cstdlib>

namespace orm {

// Copies the arguments and two environment variables into owned strings, so later changes to the
// environment don't show.
EnvironmentSnapshot EnvironmentSnapshot::capture(int argc, char** argv) {
    EnvironmentSnapshot snapshot;
    for (int i = 0; i < argc; ++i) snapshot.args.emplace_back(argv[i]);
    // An unset variable leaves the field without a value.
    if (const char* value = std::getenv("APPIMAGE")) snapshot.appimage = value;
    if (const char* value = std::getenv("APPDIR")) snapshot.appdir = value;
    return snapshot;
}

}  // namespace orm
