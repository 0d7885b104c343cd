// SPDX-License-Identifier: Apache-2.0
#pragma once
// register, unregister and is_registered: the user's URL-scheme association through the
// handler desktop entry, mimeapps.list and the desktop's tools.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/xdg.hpp"
#include "base/result.hpp"

namespace orm::deep_link {

inline constexpr std::string_view unknown_path_message = "unknown path";

// Starts a desktop tool by name through the search path, with no input, and waits for it.
// Its exit status does not matter; failing to start it does.
class DesktopTools {
  public:
    virtual ~DesktopTools() = default;
    // The tool's standard output when `capture` is set (else empty), or the error that kept
    // it from starting.
    virtual Result<std::string> run(const std::string& program,
                                    const std::vector<std::string>& args, bool capture) = 0;
};

// What the commands know of the running program, fixed at start-up.
struct ProgramIdentity {
    Result<std::string> executable_path = fail("executable path not determined");
    std::optional<std::string> appimage;  // as it was at start
    std::string product_name;
};

// The canonical path of the running executable, or the system's message.
Result<std::string> current_executable_path();

// The tool's diagnostic line, recorded when it cannot be started.
std::string tool_start_failure(std::string_view program, std::string_view error);

Result<bool> is_registered(std::string_view protocol, const ProgramIdentity& program,
                           DesktopTools& tools);
Status register_scheme(std::string_view protocol, const ProgramIdentity& program,
                       DesktopTools& tools, const xdg::Getenv& env = xdg::process_getenv);
Status unregister_scheme(std::string_view protocol, const ProgramIdentity& program,
                         const xdg::Getenv& env = xdg::process_getenv);

}  // namespace orm::deep_link
