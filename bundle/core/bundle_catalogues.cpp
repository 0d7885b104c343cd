// SPDX-License-Identifier: Apache-2.0
#include "bundle/core/bundle_catalogues.hpp"

namespace orm {

// Decides whether a message domain is read from the bundle or from the system, and whether the
// running program lies inside the bundle. Both answers come from the arguments alone; the file
// system is asked only through `exists`.
bool use_bundled_catalogue(std::string_view domain, const std::vector<std::string>& languages,
                           std::string_view system_dir, std::string_view bundle_dir,
                           const std::function<bool(const std::string& path)>& exists) {
    const auto catalogue = [&](std::string_view dir, const std::string& language) {
        return std::string(dir) + "/" + language + "/LC_MESSAGES/" + std::string(domain) + ".mo";
    };
    for (const std::string& language : languages) {
        if (language == "C" || language == "POSIX") return false;
        if (language.empty() || language.find('/') != std::string::npos) continue;
        if (exists(catalogue(system_dir, language))) return false;
        if (exists(catalogue(bundle_dir, language))) return true;
    }
    return false;
}

bool runs_from_bundle(std::string_view executable, std::string_view appdir) {
    while (appdir.size() > 1 && appdir.back() == '/') appdir.remove_suffix(1);
    if (appdir.empty() || appdir.front() != '/' || appdir == "/") return false;
    // The slash after the prefix keeps neighbours apart: with appdir /opt/app, /opt/app2/run
    // shares the prefix, but its next character is '2'.
    return executable.size() > appdir.size() + 1 && executable.starts_with(appdir) &&
           executable[appdir.size()] == '/';
}

}  // namespace orm
