// SPDX-License-Identifier: Apache-2.0
#include "bundle/launcher/launch_rules.hpp"

#include <initializer_list>

namespace orm::launcher {

namespace {

// Holds the launcher's rules: finding the Exec= value, splitting it into tokens, merging in the
// caller's arguments and building the environment list. The output of one step feeds the next, and
// warnings and variables are returned rather than printed or set, so the caller decides when they
// take effect. Search lists put the bundle's directories ahead of the previous value: root /a,
// suffix /bin/ and previous /usr/bin give /a/bin/:/usr/bin.
std::string join_entries(std::string_view root, std::initializer_list<std::string_view> suffixes,
                         const std::optional<std::string>& previous) {
    std::string value;
    for (auto suffix : suffixes) {
        value += root;
        value += suffix;
        value += ':';
    }
    value += previous.value_or("");
    return value;
}

}  // namespace

std::string error_scan_directory(std::string_view directory) {
    return "Error: Could not scan directory " + std::string(directory);
}

std::string error_change_directory(std::string_view directory) {
    return "Error: Could not cd into " + std::string(directory);
}

std::string error_executing(std::string_view program, std::string_view system_error) {
    return "Error: Error executing '" + std::string(program) + "': " + std::string(system_error);
}

std::string warning_unsupported_field_code(char code) {
    return std::string("WARNING: Desktop file field code %") + code + " is not currently supported";
}

std::string warning_invalid_field_code(char code) {
    return std::string("WARNING: Invalid desktop file field code %") + code;
}

// Compares from the last dot on: app.desktop matches, app.desktop.bak and a name without a dot do
// not.
bool is_desktop_entry_name(std::string_view name) {
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && name.substr(dot) == ".desktop";
}

// The first line that opens with the key wins, whatever group it stands in; TryExec= does not
// match. A bare Exec= returns an empty string, which differs from nullopt for no such line.
std::optional<std::string> find_exec_value(std::istream& lines) {
    constexpr std::string_view key = "Exec=";
    std::string line;
    while (std::getline(lines, line)) {
        // An entry written with CRLF line ends: the carriage return is no part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(key)) return line.substr(key.size());
    }
    return std::nullopt;
}

// Splits at spaces outside double quotes, and runs of spaces yield no empty tokens. Quote marks
// stay in the tokens, which is why build_arguments looks past a leading one.
std::vector<std::string> split_exec(std::string_view value) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') quoted = !quoted;
        if (c == ' ' && !quoted) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // is collected.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// One index, `next`, runs through the caller's arguments, so each is passed on exactly once, and
// those no field code took go at the end. Tokens app %f -x with arguments a and b give app a -x b.
LaunchArguments build_arguments(const std::vector<std::string>& tokens,
                                const std::vector<std::string>& args) {
    LaunchArguments result;
    // An empty Exec= value still yields a program name, so the start fails with its own message.
    result.argv.push_back(tokens.empty() ? std::string() : tokens.front());
    std::size_t next = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        std::string_view code = token.starts_with('"') ? token.substr(1) : token;
        // Only a code at the start of a token counts: --file=%f and a lone % are passed on
        // unchanged.
        if (code.size() < 2 || code[0] != '%') {
            result.argv.emplace_back(token);
            continue;
        }
        switch (code[1]) {
            case 'f':
            case 'u':
                // With no argument left the code adds nothing, not even an empty argument.
                if (next < args.size()) result.argv.push_back(args[next++]);
                break;
            case 'F':
            case 'U':
                while (next < args.size()) result.argv.push_back(args[next++]);
                break;
            case 'c':
            case 'i':
            case 'k':
                // The token is dropped and the start goes on; the same holds for invalid codes.
                result.warnings.push_back(warning_unsupported_field_code(code[1]));
                break;
            default:
                result.warnings.push_back(warning_invalid_field_code(code[1]));
                break;
        }
    }
    while (next < args.size()) result.argv.push_back(args[next++]);
    return result;
}

std::vector<std::pair<std::string, std::string>> launch_environment(
    std::string_view root, const EnvironmentLookup& lookup) {
    std::vector<std::pair<std::string, std::string>> env;
    auto prepend = [&](const char* name, std::initializer_list<std::string_view> suffixes) {
        env.emplace_back(name, join_entries(root, suffixes, lookup(name)));
    };
    env.emplace_back("PYTHONHOME", std::string(root) + "/usr/");
    prepend("PATH", {"/usr/bin/", "/usr/sbin/", "/usr/games/", "/bin/", "/sbin/"});
    prepend("LD_LIBRARY_PATH",
            {"/usr/lib/", "/usr/lib/i386-linux-gnu/", "/usr/lib/x86_64-linux-gnu/", "/usr/lib32/",
             "/usr/lib64/", "/lib/", "/lib/i386-linux-gnu/", "/lib/x86_64-linux-gnu/", "/lib32/",
             "/lib64/"});
    prepend("PYTHONPATH", {"/usr/share/pyshared/"});
    auto data_dirs = lookup("XDG_DATA_DIRS");
    // An absent or empty list means the base-directory default.
    if (!data_dirs || data_dirs->empty()) data_dirs = "/usr/local/share/:/usr/share/";
    // The default has to be written out here: once the variable holds the bundle's folder, readers
    // no longer fall back to the default and would miss the system's data.
    env.emplace_back("XDG_DATA_DIRS", join_entries(root, {"/usr/share/"}, data_dirs));
    prepend("PERLLIB", {"/usr/share/perl5/", "/usr/lib/perl5/"});
    prepend("GSETTINGS_SCHEMA_DIR", {"/usr/share/glib-2.0/schemas/"});
    prepend("QT_PLUGIN_PATH",
            {"/usr/lib/qt4/plugins/", "/usr/lib/i386-linux-gnu/qt4/plugins/",
             "/usr/lib/x86_64-linux-gnu/qt4/plugins/", "/usr/lib32/qt4/plugins/",
             "/usr/lib64/qt4/plugins/", "/usr/lib/qt5/plugins/",
             "/usr/lib/i386-linux-gnu/qt5/plugins/", "/usr/lib/x86_64-linux-gnu/qt5/plugins/",
             "/usr/lib32/qt5/plugins/", "/usr/lib64/qt5/plugins/"});
    prepend("GST_PLUGIN_SYSTEM_PATH", {"/usr/lib/gstreamer"});
    prepend("GST_PLUGIN_SYSTEM_PATH_1_0", {"/usr/lib/gstreamer-1.0"});
    env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
    return env;
}

// Works on the text alone: /a/b gives /a, and a bare name gives the current directory. /a needs
// its own case, as cutting at slash 0 would leave an empty string.
std::string parent_directory(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace orm::launcher
