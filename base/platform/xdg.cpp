// SPDX-License-Identifier: Apache-2.0
#include "base/platform/xdg.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orm::xdg {

namespace {

// Works out per-user folders from environment variables, read only through the Getenv that is
// passed in. data_home, config_home and cache_home share base_dir, which takes an absolute
// variable or else appends a fixed tail to the home folder. download_dir builds on home and
// config_home: it parses user-dirs.dirs with user_dir_entry and falls back step by step to the
// home folder. Nothing is cached, so each call asks for the variables again.
std::optional<std::string> base_dir(const Getenv& env, const char* variable, const char* fallback) {
    // Relative values are invalid by the base-directory rules and are ignored.
    if (auto value = env(variable); value && !value->empty() && value->front() == '/') return value;
    auto h = home(env);
    if (!h) return std::nullopt;
    return *h + fallback;
}

}  // namespace

std::optional<std::string> process_getenv(const char* name) {
    // Copied into a string, because a later setenv may invalidate the pointer from getenv.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> home(const Getenv& env) {
    auto value = env("HOME");
    // An empty HOME counts as missing; otherwise base_dir would build paths at the root, such as
    // "/.config".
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

namespace orm::xdg {

// With the home folder /home/me, the line XDG_DOWNLOAD_DIR="$HOME/Get/" gives /home/me/Get. Lines
// that do not fit the pattern are skipped, not reported.
std::optional<std::string> user_dir_entry(std::string_view text, std::string_view key,
                                          std::string_view home) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // For a last line without a newline, end + 1 would wrap to 0 and the loop would read the
        // same text forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        auto skip_blanks = [&] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
        };
        skip_blanks();
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        skip_blanks();
        // Also rejects longer names that merely begin with the key, such as XDG_DOWNLOAD_DIRS.
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        skip_blanks();
        if (line.empty() || line.front() != '"') continue;
        line.remove_prefix(1);

        std::string value;
        if (line.starts_with("$HOME")) {
            line.remove_prefix(5);
            value = home;
        } else if (!line.starts_with("/")) {
            continue;  // only home-relative and absolute paths are valid
        }
        bool closed = false;
        while (!line.empty()) {
            const char c = line.front();
            line.remove_prefix(1);
            if (c == '"') {
                closed = true;
                break;
            }
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the value.
            if (c == '\\' && !line.empty()) {
                value += line.front();
                line.remove_prefix(1);
                continue;
            }
            value += c;
        }
        // A value without its closing quote is ignored, and an earlier valid line keeps its
        // effect.
        if (!closed) continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // The trimming above leaves a lone "/" intact; only $HOME with an empty home and nothing
        // after it ends up empty.
        if (value.empty()) continue;
        found = std::move(value);  // a later line wins, as when the file is sourced
    }
    return found;
}

std::optional<std::string> download_dir(const Getenv& env) {
    namespace fs = std::filesystem;
    const auto h = home(env);
    const auto config = config_home(env);
    std::error_code error;
    if (config && h) {
        std::ifstream file(*config + "/user-dirs.dirs", std::ios::binary);
        // The file is a handful of lines; anything past 64 KiB is not one the tools wrote.
        std::string text(64 * 1024, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        // gcount is right after a short read too, and is 0 when the file could not be opened,
        // which leaves an empty text.
        text.resize(static_cast<std::size_t>(file.gcount()));
        if (auto dir = user_dir_entry(text, "XDG_DOWNLOAD_DIR", *h)) {
            fs::create_directories(*dir, error);
            // This test decides, not the error from create_directories: a folder that could not be
            // made falls through to the next choice.
            if (fs::is_directory(*dir, error)) return dir;
        }
    }
    if (auto value = env("XDG_DOWNLOAD_DIR"); value && value->starts_with('/')) {
        // Unlike the folder named in the file, this one is not created.
        if (fs::is_directory(*value, error)) return value;
    }
    if (!h) return std::nullopt;
    if (const std::string downloads = *h + "/Downloads"; fs::is_directory(downloads, error))
        return downloads;
    return h;
}

}  // namespace orm::xdg
