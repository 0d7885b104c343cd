#pragma once
// Per-user base directories following the XDG base-directory rules.

#include <functional>
#include <optional>
#include <string>

namespace orm::xdg {

using Getenv = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> process_getenv(const char* name);

// $XDG_<kind> when it is an absolute path, else $HOME + fallback; nullopt without a home.
std::optional<std::string> data_home(const Getenv& env = process_getenv);
std::optional<std::string> config_home(const Getenv& env = process_getenv);
std::optional<std::string> cache_home(const Getenv& env = process_getenv);
std::optional<std::string> home(const Getenv& env = process_getenv);

}  // namespace orm::xdg
