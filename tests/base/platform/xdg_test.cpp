// SPDX-License-Identifier: Apache-2.0
#include "base/platform/xdg.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace orm {
namespace {

// Checks how the per-user folders are looked up without touching the process environment: each
// lookup takes a callable, and environment() builds one from a map that it moves in and owns. A
// name missing from the map gives nullopt while one mapped to "" gives an empty text, so the tests
// can tell an unset variable from an empty one. The base folders and the user-dirs text are
// checked with plain tables. download_dir() looks at the disk and can create a folder, so its test
// works in a real temporary tree.
xdg::Getenv environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(XdgDirectories, FollowTheBaseDirectoryRules) {
    using Lookup = std::optional<std::string> (*)(const xdg::Getenv&);
    // The function pointer lets the same cases run against all three lookups, which differ only in
    // variable and fallback.
    struct Kind {
        const char* variable;
        Lookup lookup;
        const char* fallback;
    };
    const Kind kinds[] = {
        {"XDG_DATA_HOME", &xdg::data_home, "/home/u/.local/share"},
        {"XDG_CONFIG_HOME", &xdg::config_home, "/home/u/.config"},
        {"XDG_CACHE_HOME", &xdg::cache_home, "/home/u/.cache"},
    };
    for (const auto& k : kinds) {
        struct Case {
            std::optional<std::string> value;
            std::optional<std::string> home;
            std::optional<std::string> expected;
        };
        // An empty or relative value counts as unset, and the fallback then needs a home. An empty
        // HOME must give nothing, since simply joining it would yield a path at the root such as
        // "/.config".
        const Case cases[] = {
            {"/srv/xdg", "/home/u", "/srv/xdg"},
            {"/srv/xdg", std::nullopt, "/srv/xdg"},  // an absolute value needs no home
            {std::nullopt, "/home/u", k.fallback},
            {"", "/home/u", k.fallback},
            {"relative/dir", "/home/u", k.fallback},  // relative values are ignored
            {std::nullopt, std::nullopt, std::nullopt},
            {std::nullopt, "", std::nullopt},
        };
        for (const auto& c : cases) {
            std::map<std::string, std::string> values;
            // Only given values enter the map, so nullopt here means the variable is absent, not
            // empty.
            if (c.value) values[k.variable] = *c.value;
            if (c.home) values["HOME"] = *c.home;
            EXPECT_EQ(k.lookup(environment(values)), c.expected)
                << k.variable << "=" << c.value.value_or("(unset)")
                << " HOME=" << c.home.value_or("(unset)");
        }
    }
    // One variable does not leak into another.
    EXPECT_EQ(xdg::config_home(environment({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}})),
              "/h/.config");
}

TEST(XdgUserDirs, ReadTheEntryTheWayTheToolsWriteIt) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // Indentation, spaces around "=" and a missing final newline are accepted, and a trailing
    // slash is trimmed, so "/srv/dl/" reads as "/srv/dl". Quotes are required, the path must be
    // absolute once $HOME is replaced, the name must match in full (XDG_DOWNLOAD_DIRS does not),
    // and the last of several entries wins.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/srv/dl/\"\n",
         "/srv/dl"},
        {"  XDG_DOWNLOAD_DIR = \"$HOME/Eigene Downloads\"", "/home/u/Eigene Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a \\\"quoted\\\" name\"\n", "/home/u/a \"quoted\" name"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/u"},  // a disabled folder means home
        {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/other\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xdg::user_dir_entry(c.text, "XDG_DOWNLOAD_DIR", "/home/u"), c.expected) << c.text;
}

TEST(XdgUserDirs, DownloadsGoToTheConfiguredFolderElseDownloadsElseHome) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time apart. Ids are reused, so whatever
    // an earlier run left under this name is removed first.
    const fs::path root =
        fs::temp_directory_path() / ("xdg-downloads-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path home = root / "home", config = root / "config";
    fs::create_directories(home);
    fs::create_directories(config);
    const auto env = environment({{"HOME", home.string()}, {"XDG_CONFIG_HOME", config.string()}});

    // Neither a Downloads folder nor a user-dirs.dirs file exists yet, so home is the answer. The
    // steps below build on each other and depend on their order.
    EXPECT_EQ(xdg::download_dir(env), home.string());
    fs::create_directories(home / "Downloads");
    // The same env now gives another answer, so download_dir() has to look at the disk on each
    // call and not remember a result.
    EXPECT_EQ(xdg::download_dir(env), (home / "Downloads").string());
    // The variable counts when the file names no folder.
    fs::create_directories(root / "from-env");
    // Downloads still exists here, so this also shows that the variable goes before it.
    EXPECT_EQ(xdg::download_dir(environment({{"HOME", home.string()},
                                             {"XDG_CONFIG_HOME", config.string()},
                                             {"XDG_DOWNLOAD_DIR", (root / "from-env").string()}})),
              (root / "from-env").string());
    // The configured folder is made when it is missing.
    { std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n"; }
    // The stream above is closed within its own braces, so the entry is fully written before it is
    // read. It wins over the existing Downloads folder.
    EXPECT_EQ(xdg::download_dir(env), (home / "Heruntergeladen").string());
    EXPECT_TRUE(fs::is_directory(home / "Heruntergeladen"));
    // Without HOME there is nothing to fall back on, so the result is empty.
    EXPECT_EQ(xdg::download_dir(environment({})), std::nullopt);
    fs::remove_all(root);
}

}  // namespace
}  // namespace orm
