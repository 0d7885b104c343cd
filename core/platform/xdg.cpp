#include "core/platform/xdg.hpp"

#include <cstdlib>

namespace orm::xdg {

namespace {

std::optional<std::string> base_dir(const Getenv& env, const char* variable, const char* fallback) {
    // Relative values are invalid by the base-directory rules and are ignored.
    if (auto value = env(variable); value && !value->empty() && value->front() == '/') return value;
    // The fallback brings its own leading slash: HOME=/home/u and "/.config" give /home/u/.config.
    auto h = home(env);
    if (!h) return std::nullopt;
    return *h + fallback;
}

}  // namespace

std::optional<std::string> process_getenv(const char* name) {
    // Copied, because a later change to the environment may invalidate the pointer from getenv.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> home(const Getenv& env) {
    auto value = env("HOME");
    // An empty HOME counts as unset; otherwise the fallbacks would turn into folders at the root.
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> data_home(const Getenv& env) {
    return base_dir(env, "XDG_DATA_HOME", "/.local/share");
}
std::optional<std::string> config_home(const Getenv& env) {
    return base_dir(env, "XDG_CONFIG_HOME", "/.config");
}
std::optional<std::string> cache_home(const Getenv& env) {
    return base_dir(env, "XDG_CACHE_HOME", "/.cache");
}

}  // namespace orm::xdg
