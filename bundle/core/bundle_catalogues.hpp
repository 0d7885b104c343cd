// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which message catalogues the bundled program takes from the bundle: those of GTK, the web
// engine and GLib, which look only in the system's locale folder by themselves.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orm {

inline constexpr std::array<std::string_view, 3> bundled_text_domains = {"gtk30", "WebKitGTK-4.1",
                                                                         "glib20"};
// Where the libraries look for catalogues, and where the bundle keeps its own (under APPDIR).
inline constexpr std::string_view system_locale_dir = "/usr/share/locale";
inline constexpr std::string_view bundle_locale_dir = "/usr/share/locale";
// The extension that binds the same domains in the web processes (under APPDIR).
inline constexpr std::string_view bundle_web_extension_dir =
    "/usr/lib/x86_64-linux-gnu/ormentaplan-desktop/web-extensions";

// Whether `domain` should be read from `bundle_dir`: the user's first language (in `languages`'
// order, up to "C") that either folder has a catalogue of decides, and the system's wins where
// both have one, as it matches the libraries a system that has it also has.
bool use_bundled_catalogue(std::string_view domain, const std::vector<std::string>& languages,
                           std::string_view system_dir, std::string_view bundle_dir,
                           const std::function<bool(const std::string& path)>& exists);

// Whether the program at `executable` is the bundle's at `appdir`, whose web extension its web
// processes may then load: an APPDIR inherited from another bundle names code that is not ours.
bool runs_from_bundle(std::string_view executable, std::string_view appdir);

}  // namespace orm
