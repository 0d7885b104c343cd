// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two arguments the program answers itself, before any window exists. Neither parses as a
// link, so a link given as the single argument still reaches the deep-link feature.

#include <string>
#include <string_view>

namespace orm {

enum class CommandLineRequest { run, version, help };

// Exactly one argument, exactly "--version" or "--help"; anything else runs the program.
CommandLineRequest read_command_line(int argc, const char* const* argv);

// The name and version, where the build asks for updates and which release key it installs
// them from: what a bug report needs and what a vendor compares with a release.
std::string version_text(std::string_view updater_pubkey, std::string_view updater_endpoint);
std::string help_text(std::string_view program_name);

}  // namespace orm
