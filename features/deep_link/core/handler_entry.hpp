// SPDX-License-Identifier: Apache-2.0
#pragma once
// The handler desktop entry and the association list: names, the entry's text and the rules
// by which register and unregister change them.

#include <optional>
#include <string>
#include <string_view>

#include "base/key_file.hpp"
#include "base/result.hpp"

namespace orm::deep_link {

inline constexpr std::string_view desktop_entry_section = "Desktop Entry";
inline constexpr std::string_view default_applications_section = "Default Applications";

// A protocol becomes part of a MIME type, a desktop-entry line and a tool argument, so only a
// URL scheme is accepted: a letter, then letters, digits, "+", "-" or ".".
Status check_scheme(std::string_view protocol);

// "x-scheme-handler/" + scheme.
std::string mime_type(std::string_view scheme);

// The executable's last path component, as text, + "-handler.desktop".
std::string handler_file_name(std::string_view executable_path);

// $APPIMAGE as it was at start when set, else the executable path; as text either way.
std::string launch_path(const std::optional<std::string>& appimage,
                        std::string_view executable_path);

// The path in double quotes, a space and %u. Inside the quotes `"`, `` ` ``, `$` and `\` get a
// backslash and `%` is doubled, so the desktop reads the path back as written; an ordinary
// path is written unchanged.
std::string launch_command(std::string_view launch_path);

// The desktop refuses an Exec line with a control character or bytes that are not UTF-8.
inline constexpr std::string_view unlaunchable_path_message =
    "the program's path holds a control character or bytes that are not UTF-8, so no desktop "
    "entry can launch it";
bool launchable_path(std::string_view path);

// The seven-line entry of a new registration. An empty product name gives the handler name.
KeyFile new_handler_entry(std::string_view product_name, std::string_view handler_file_name,
                          std::string_view launch_command, std::string_view mime);

enum class EntryUpdate {
    Unchanged,  // leave the file as it is
    Rewrite,    // write `entry` over the file
};

// Applies a registration to an entry that was read: the MIME type listed first unless
// already listed, Exec set to the launch command. An entry without a "Desktop Entry" section
// is not ours to change.
EntryUpdate update_handler_entry(KeyFile& entry, std::string_view mime,
                                 std::string_view launch_command);

// Drops the default-application line for `mime` when it names `handler_file_name` exactly.
// True when one was dropped.
bool remove_association(KeyFile& mimeapps, std::string_view mime,
                        std::string_view handler_file_name);

}  // namespace orm::deep_link
