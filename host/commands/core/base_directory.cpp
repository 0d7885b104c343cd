// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/base_directory.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/commands/core/path_rules.hpp"

namespace orm::paths {

namespace {

// Turns a directory number into a path, using the environment, the executable's location and the
// user-dirs.dirs file. The number is range-checked and cast to BaseDirectory, then locate picks
// the source for it, and resolve_directory turns an empty result into the "unknown path" failure
// and appends an optional sub-path. Inputs come through PathEnvironment, except that user_dir
// reads its file from disk on each call, so edits to it show at once.
constexpr std::uint16_t first_directory = 1;
// Must stay equal to the highest BaseDirectory value; the wording of the range error below repeats
// both limits.
constexpr std::uint16_t last_directory = 23;

std::string_view trim(std::string_view text) {
    // "\r" counts as blank so that lines ending in CRLF parse like lines ending in LF.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the backslash and keeps the character after it, so an escaped backslash yields
        // one. A backslash at the very end has nothing to escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Without its trailing "/" (but "/" itself stays).
std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An empty or relative value counts as unset, which lets callers use their fallback or report the
// directory as unavailable.
std::optional<std::string> absolute_env(const xdg::Getenv& env, const char* name) {
    auto value = env(name);
    if (value && !value->empty() && value->front() == '/') return value;
    return std::nullopt;
}

// Passes a missing base through, so calls can be nested: AppLog adds the identifier and then
// "logs" with a single nullopt result if there is no data home.
std::optional<std::string> with_child(std::optional<std::string> base, std::string_view child) {
    if (!base) return std::nullopt;
    return push(std::move(*base), child);
}

std::optional<std::string> resource_dir(const PathEnvironment& e) {
    if (!e.executable) return std::nullopt;
    const std::string exe_dir = std::filesystem::path(*e.executable).parent_path().string();
    // Installed under a prefix (system package or the bundle's usr/bin): the prefix's lib dir.
    if (exe_dir.ends_with("/usr/bin")) {
        // Cutting 3 characters removes "bin" but leaves the slash: "/usr/bin" becomes "/usr/" and
        // then "/usr/lib/" plus the product name. Since the test is on the ending,
        // "/tmp/x/usr/bin" gives "/tmp/x/usr/lib/" and the name.
        return exe_dir.substr(0, exe_dir.size() - 3) + "lib/" + e.product_name;
    }
    // Reached when the program does not sit in a usr/bin directory, so the bundle root has to
    // supply the prefix.
    if (e.appdir && !e.appdir->empty()) {
        return strip_trailing_slashes(*e.appdir) + "/usr/lib/" + e.product_name;
    }
    // A program run where it was built keeps its resources beside it.
    return exe_dir;
}

std::optional<std::string> locate(BaseDirectory directory, const PathEnvironment& e) {
    const xdg::Getenv& env = e.env;
    switch (directory) {
        case BaseDirectory::Audio:
            return user_dir("MUSIC", env);
        case BaseDirectory::Cache:
            return xdg::cache_home(env);
        case BaseDirectory::Config:
            return xdg::config_home(env);
        case BaseDirectory::Data:
        case BaseDirectory::LocalData:
            return xdg::data_home(env);
        case BaseDirectory::Document:
            return user_dir("DOCUMENTS", env);
        case BaseDirectory::Download:
            return user_dir("DOWNLOAD", env);
        case BaseDirectory::Picture:
            return user_dir("PICTURES", env);
        case BaseDirectory::Public:
            return user_dir("PUBLICSHARE", env);
        case BaseDirectory::Video:
            return user_dir("VIDEOS", env);
        case BaseDirectory::Resource:
            return resource_dir(e);
        case BaseDirectory::Temp: {
            auto tmp = absolute_env(env, "TMPDIR");
            return tmp ? tmp : std::optional<std::string>("/tmp");
        }
        case BaseDirectory::AppConfig:
            return with_child(xdg::config_home(env), e.identifier);
        case BaseDirectory::AppData:
        case BaseDirectory::AppLocalData:
            return with_child(xdg::data_home(env), e.identifier);
        case BaseDirectory::AppCache:
            return with_child(xdg::cache_home(env), e.identifier);
        case BaseDirectory::AppLog:
            return with_child(with_child(xdg::data_home(env), e.identifier), "logs");
        case BaseDirectory::Desktop:
            return user_dir("DESKTOP", env);
        case BaseDirectory::Executable: {
            auto bin = absolute_env(env, "XDG_BIN_HOME");
            // Without an absolute XDG_BIN_HOME this falls back to .local/bin under the home
            // directory, and to nothing if there is no home.
            return bin ? bin : with_child(xdg::home(env), ".local/bin");
        }
        case BaseDirectory::Font:
            return with_child(xdg::data_home(env), "fonts");
        case BaseDirectory::Home:
            return xdg::home(env);
        case BaseDirectory::Runtime:
            return absolute_env(env, "XDG_RUNTIME_DIR");
        case BaseDirectory::Template:
            return user_dir("TEMPLATES", env);
    }
    // The switch has no default and returns in each case, so this line serves values outside the
    // enumerators.
    return std::nullopt;
}

}  // namespace

Result<BaseDirectory> base_directory_from_json(const json::Node& node) {
    ORM_TRY(auto number, json::decode<std::uint16_t>(node));
    // The check must come before the cast: the enum has a fixed underlying type, so 0 or 24 would
    // convert without complaint.
    if (number < first_directory || number > last_directory) {
        return fail(json::invalid_value(node.value(), "a directory number from 1 to 23"));
    }
    return static_cast<BaseDirectory>(number);
}

Result<std::string> PathEnvironment::process_current_dir() {
    std::error_code error;
    // The error_code overload reports a failure, such as a deleted working directory, as a value
    // instead of throwing.
    auto path = std::filesystem::current_path(error);
    if (error) return fail(error.message());
    return path.string();
}

PathEnvironment PathEnvironment::for_process(std::string identifier, std::string product_name,
                                             std::optional<std::string> appdir) {
    // env and current_dir are not set here and keep their defaults, which read the running
    // process.
    PathEnvironment e;
    e.identifier = std::move(identifier);
    e.product_name = std::move(product_name);
    e.appdir = std::move(appdir);
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, executable stays empty and the Resource directory later fails as
    // an unknown path.
    if (!error) e.executable = exe.string();
    return e;
}

Result<std::string> resolve_directory(BaseDirectory directory, const PathEnvironment& environment) {
    auto found = locate(directory, environment);
    if (!found) return fail(std::string(unknown_path_message));
    return std::move(*found);
}

Result<std::string> resolve_directory(BaseDirectory directory, std::optional<std::string_view> path,
                                      const PathEnvironment& environment) {
    auto base = resolve_directory(directory, environment);
    // Without a path the directory is returned as it is, and a failed lookup passes on its own
    // error.
    if (!base || !path) return base;
    return push(std::move(*base), *path);
}

std::map<std::string, std::string, std::less<>> parse_user_dirs(
    std::string_view text, std::optional<std::string_view> home) {
    std::map<std::string, std::string, std::less<>> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        std::string_view value = trim(line.substr(equals + 1));
        // The prefix and suffix can overlap: "XDG_DIR" has 7 characters and passes both tests, and
        // "XDG__DIR" has 8 with an empty name. Requiring more than 8 leaves at least one character
        // for the name.
        if (!key.starts_with("XDG_") || !key.ends_with("_DIR") || key.size() <= 8) continue;
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);

        std::string path;
        if (value == "$HOME" || value.starts_with("$HOME/")) {
            if (!home) continue;
            // Dropping the 5 characters of "$HOME" keeps the slash, so "$HOME/Music" with home
            // "/home/u" gives "/home/u/Music". Escapes are removed from the tail alone; home is
            // used literally.
            path = std::string(*home) + unescape(value.substr(5));
        } else if (value.starts_with("/")) {
            path = unescape(value);
        } else {
            continue;
        }
        // Takes off 4 characters at each end: XDG_MUSIC_DIR has 13, so 5 remain from index 4,
        // "MUSIC". A later line for the same name replaces an earlier one.
        out.insert_or_assign(std::string(key.substr(4, key.size() - 8)),
                             strip_trailing_slashes(std::move(path)));
    }
    return out;
}

std::optional<std::string> user_dir(std::string_view name, const xdg::Getenv& env) {
    const auto config = xdg::config_home(env);
    if (!config) return std::nullopt;
    std::ifstream file(*config + "/user-dirs.dirs", std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    const auto home = xdg::home(env);
    // The view passed for home points into the local string above, which outlives the call; the
    // returned map owns its strings.
    auto entries =
        parse_user_dirs(text.str(), home ? std::optional<std::string_view>(*home) : std::nullopt);
    const auto it = entries.find(name);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

}  // namespace orm::paths
