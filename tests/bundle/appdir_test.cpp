// SPDX-License-Identifier: Apache-2.0
// The assembled bundle directory: its layout, its libraries and run paths, and a web view that
// runs from it.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bundle/launcher/launch_rules.hpp"
#include "tests/bundle/bundle_fixture.hpp"

namespace {

using namespace orm::bundle_test;

const fs::path appdir = BUNDLE_APPDIR;
constexpr const char* program_name = "ormentaplan-desktop";

// Reads the first four bytes as the ELF magic. The literal is split because E is a hex digit and
// would otherwise be taken into the \x7f escape.
bool is_elf(const fs::path& path) {
    if (!fs::is_regular_file(path)) return false;
    return read_file(path).starts_with(
        "\x7f"
        "ELF");
}

// Collects the program and the ELF files at any depth below usr/lib. Symlinks are left out so that
// a library reachable under several names is checked once.
std::vector<fs::path> bundled_objects() {
    std::vector<fs::path> objects{appdir / "usr/bin" / program_name};
    for (const auto& entry : fs::recursive_directory_iterator(appdir / "usr/lib")) {
        if (!entry.is_symlink() && is_elf(entry.path())) objects.push_back(entry.path());
    }
    return objects;
}

// Reads the list afresh on each call. Blank lines and lines starting with # are skipped, and what
// remains is used as a shell-style pattern, not as a plain name.
std::vector<std::string> system_library_patterns() {
    std::vector<std::string> patterns;
    std::istringstream lines(read_file(fs::path(BUNDLE_SOURCE_DIR) / "system-libraries.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') patterns.push_back(line);
    }
    return patterns;
}

bool is_system_library(const std::string& soname) {
    for (const auto& pattern : system_library_patterns()) {
        // fnmatch returns 0 on a match, so the first fitting pattern decides.
        if (fnmatch(pattern.c_str(), soname.c_str(), 0) == 0) return true;
    }
    return false;
}

// The environment AppRun.wrapped gives the program, for the assembled bundle.
Environment bundle_environment() {
    Environment env = current_environment();
    // Removed before the launcher's rules run, so that their lookup finds it unset and the
    // caller's library path cannot leak into the result.
    env.erase("LD_LIBRARY_PATH");
    for (const auto& [name, value] : orm::launcher::launch_environment(
             appdir.string(), [&](const char* name) -> std::optional<std::string> {
                 // An unset variable is reported as nullopt, which keeps it distinct from one that
                 // is set to an empty value.
                 auto found = env.find(name);
                 if (found == env.end()) return std::nullopt;
                 return found->second;
             })) {
        env[name] = value;
    }
    return env;
}

// Returns the first line patchelf prints, without its newline. The check is an EXPECT because a
// gtest ASSERT returns without a value and cannot be used in a function that returns one.
std::string run_path(const fs::path& object) {
    auto result =
        run({"/usr/bin/patchelf", "--print-rpath", object.string()}, current_environment());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out.substr(0, result.out.find('\n'));
}

// All fields stay 0 when the file is too short or does not start with an IHDR chunk, so the size
// checks of the caller fail rather than read past the end.
struct PngHeader {
    unsigned width = 0, height = 0, depth = 0, colour = 0;
};

PngHeader png_header(const fs::path& path) {
    std::string bytes = read_file(path);
    PngHeader header;
    // A PNG opens with an 8-byte signature and the chunk's 4-byte length, which puts the type at
    // 12 and the 13 data bytes at 16 to 28. Hence 29 bytes are the least needed.
    if (bytes.size() < 29 || bytes.compare(12, 4, "IHDR") != 0) return header;
    // Reads a big-endian number: 00 00 01 00 gives 256. The cast to unsigned char in the loop
    // keeps bytes from 0x80 up from being sign-extended into the higher bits.
    auto be32 = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    header.width = be32(16);
    header.height = be32(20);
    header.depth = static_cast<unsigned char>(bytes[24]);
    header.colour = static_cast<unsigned char>(bytes[25]);
    return header;
}

TEST(BundleDirectory, HoldsTheLauncherChainEntryAndIcon) {
    std::string apprun = read_file(appdir / "AppRun");
    EXPECT_TRUE(apprun.starts_with("#!/usr/bin/env bash\n"));
    EXPECT_NE(apprun.find("\nset -e\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(appdir / "apprun-hooks/gtk-environment.sh"));
    for (const char* executable : {"AppRun", "AppRun.wrapped", "usr/bin/xdg-mime"}) {
        EXPECT_NE(fs::status(appdir / executable).permissions() & fs::perms::owner_exec,
                  fs::perms::none)
            << executable;
    }
    auto icon = png_header(appdir / (std::string(program_name) + ".png"));
    EXPECT_EQ(icon.width, 256u);
    EXPECT_EQ(icon.height, 256u);
    EXPECT_EQ(icon.depth, 8u);
    EXPECT_EQ(icon.colour, 6u);  // RGBA

    auto version =
        run({(appdir / "usr/bin/xdg-mime").string(), "--version"}, current_environment());
    EXPECT_EQ(version.out, "xdg-mime 1.1.3\n");
}

TEST(BundleDirectory, DesktopEntryValidatesAndGivesLaunchFeedback) {
    auto result = run({"/usr/bin/desktop-file-validate", (appdir / desktop_entry_name).string()},
                      current_environment());
    EXPECT_EQ(result.exit_status, 0);
    // Both streams must be empty, so warnings and hints that leave the exit status at 0 fail the
    // test too.
    EXPECT_EQ(result.out + result.err, "");
    const std::string entry = read_file(appdir / desktop_entry_name);
    // The newlines on both sides pin the whole line, so a longer key or value that merely contains
    // this text does not match.
    EXPECT_NE(entry.find("\nStartupNotify=true\n"), std::string::npos) << entry;
    // GTK names the window's class after the executable.
    EXPECT_NE(entry.find("\nStartupWMClass=" + std::string(program_name) + "\n"), std::string::npos)
        << entry;
}

// A machine without GTK or the web engine installed still gets their German texts.
TEST(BundleDirectory, CarriesTheGermanCataloguesOfItsLibraries) {
    for (const char* domain : {"gtk30", "WebKitGTK-4.1", "glib20"}) {
        const auto catalogue =
            appdir / "usr/share/locale/de/LC_MESSAGES" / (std::string(domain) + ".mo");
        ASSERT_TRUE(fs::is_regular_file(catalogue)) << domain;
        // Compared byte for byte with the catalogue installed on the machine running the test, so
        // the bundle has to have been assembled from the same package versions.
        EXPECT_EQ(read_file(catalogue),
                  read_file("/usr/share/locale/de/LC_MESSAGES/" + std::string(domain) + ".mo"))
            << domain;
    }
}

// Debian's copyright file of every package a bundled library comes from travels with it, as
// the libraries' licences ask; found here with dpkg independently of the assembly.
TEST(BundleDirectory, CarriesTheCopyrightFileOfEveryBundledLibrarysPackage) {
    std::vector<std::string> argv{"/usr/bin/dpkg-query", "-S"};
    std::set<std::string> libraries;
    for (const auto& entry : fs::directory_iterator(appdir / "usr/lib")) {
        if (!entry.is_regular_file()) continue;
        const auto name = entry.path().filename().string();
        libraries.insert(name);
        // dpkg knows a file by the path its package recorded, which may begin with /lib or
        // /usr/lib even where the two are the same directory, so both are asked.
        for (const char* dir : {"/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/"}) {
            argv.push_back(dir + name);
        }
    }
    ASSERT_GT(libraries.size(), 100u);
    // The exit status is not checked, because dpkg-query reports failure as soon as one path is
    // unknown, and usually just one of the two spellings is known. The check on owned below
    // catches a library with no owner.
    const auto owners = run(argv, current_environment(), std::chrono::seconds(60));
    std::set<std::string> owned, packages;
    std::istringstream lines(owners.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching for ": /" steps over the colon before an architecture. In "libgtk-3-0:amd64:
        // /usr/lib/x86_64-linux-gnu/libgtk-3.so.0" it finds the second colon, and the path starts
        // two characters later.
        const auto colon = line.find(": /");
        // Diversion lines have a path but name no owning package in the place where the others do,
        // so they would put false names into the set.
        if (line.starts_with("diversion") || colon == std::string::npos) continue;
        owned.insert(fs::path(line.substr(colon + 2)).filename().string());
        std::istringstream names(line.substr(0, colon));
        std::string package;
        // A file shared by several packages lists them separated by commas. Each name loses its
        // leading space and its architecture, so " libgtk-3-0:amd64" becomes "libgtk-3-0", the
        // directory name under usr/share/doc.
        while (std::getline(names, package, ',')) {
            package.erase(0, package.find_first_not_of(' '));
            packages.insert(package.substr(0, package.find(':')));
        }
    }
    for (const auto& library : libraries) EXPECT_TRUE(owned.contains(library)) << library;
    for (const auto& package : packages) {
        const auto bundled = appdir / "usr/share/doc" / package / "copyright";
        ASSERT_TRUE(fs::is_regular_file(bundled)) << package;
        EXPECT_EQ(read_file(bundled), read_file("/usr/share/doc/" + package + "/copyright"))
            << package;
    }
    // Among them the web engine's and the C++ runtime's, which are LGPL and GPL with exception.
    for (const char* package : {"libwebkit2gtk-4.1-0", "libstdc++6", "libgtk-3-0"}) {
        // Guards the parsing above: if it yielded no packages, the loop over them would pass
        // without checking a file.
        EXPECT_TRUE(packages.contains(package)) << package;
    }
}

// The program's own licence travels beside the libraries' notices, where an installed prefix
// keeps it.
TEST(BundleDirectory, CarriesTheProgramsOwnCopyrightAndLicence) {
    const auto doc = appdir / "usr/share/doc/ormentaplan-desktop";
    EXPECT_EQ(read_file(doc / "copyright"),
              read_file(fs::path(ORMENTAPLAN_SOURCE_DIR) / "data/copyright"));
    EXPECT_EQ(read_file(doc / "LICENSE"), read_file("/usr/share/common-licenses/Apache-2.0"));
}

TEST(BundleDirectory, CarriesTheAppStreamMetainfoAndTheEntryItNames) {
    const auto metainfo = appdir / "usr/share/metainfo/com.ormentaplan.desktop.metainfo.xml";
    ASSERT_TRUE(fs::is_regular_file(metainfo));
    const std::string text = read_file(metainfo);
    const std::string tag = "<launchable type=\"desktop-id\">";
    const auto at = text.find(tag);
    ASSERT_NE(at, std::string::npos) << text;
    // Takes the text between the end of the opening tag and the next '<'. The length is that
    // position minus the tag's start and its size, so the id comes out without markup, ready to
    // use as a file name.
    const auto id = text.substr(at + tag.size(), text.find('<', at + tag.size()) - at - tag.size());
    const auto entry = appdir / "usr/share/applications" / id;
    ASSERT_TRUE(fs::is_regular_file(entry)) << id;
    // The entry exists twice, under usr/share/applications and at the bundle's root. Equal content
    // keeps the two from drifting apart.
    EXPECT_EQ(read_file(entry), read_file(appdir / desktop_entry_name));
    // Strict mode turns warnings into failure, and --no-net keeps the result independent of
    // whether the URLs in the file can be reached.
    auto result =
        run({"/usr/bin/appstreamcli", "validate", "--strict", "--no-net", metainfo.string()},
            current_environment(), std::chrono::seconds(60));
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
}

TEST(BundleDirectory, CarriesNoneOfTheSystemLibraries) {
    for (const auto& entry : fs::directory_iterator(appdir / "usr/lib")) {
        EXPECT_FALSE(is_system_library(entry.path().filename().string())) << entry.path();
    }
    // Checks the pattern list itself. With an empty or unreadable list no name would match, and
    // the loop above would pass whatever the bundle holds.
    for (const char* name : {"libc.so.6", "ld-linux-x86-64.so.2", "libgcc_s.so.1", "libm.so.6"}) {
        EXPECT_TRUE(is_system_library(name)) << name;
    }
}

TEST(BundleDirectory, RunPathsPointIntoTheBundle) {
    // The loader replaces $ORIGIN with the directory of the object, so from usr/bin this leads to
    // usr/lib wherever the bundle is mounted.
    EXPECT_EQ(run_path(appdir / "usr/bin" / program_name), "$ORIGIN/../lib");
    int libraries = 0;
    for (const auto& entry : fs::directory_iterator(appdir / "usr/lib")) {
        if (!is_elf(entry.path())) continue;
        ++libraries;
        EXPECT_EQ(run_path(entry.path()), "$ORIGIN") << entry.path();
    }
    // Shows that the loop met libraries at all, since a directory without ELF files would
    // otherwise pass.
    EXPECT_GT(libraries, 0);
    const fs::path webkit = appdir / "usr/lib/x86_64-linux-gnu/webkit2gtk-4.1";
    // The helper lies two directories below usr/lib and the injected bundle three, so each needs
    // that many steps up to reach the shared libraries.
    EXPECT_EQ(run_path(webkit / "WebKitWebProcess"), "$ORIGIN/../..");
    EXPECT_EQ(run_path(webkit / "injected-bundle/libwebkit2gtkinjectedbundle.so"),
              "$ORIGIN/../../..");
}

TEST(BundleDirectory, LddResolvesEveryLibraryFromTheBundleButTheSystemOnes) {
    const Environment env = bundle_environment();
    // The trailing slash keeps a sibling directory whose name merely begins with the bundle's name
    // from counting as inside it.
    const std::string inside = fs::canonical(appdir).string() + "/";
    for (const auto& object : bundled_objects()) {
        auto result = run({"/usr/bin/ldd", object.string()}, env);
        ASSERT_EQ(result.exit_status, 0) << object << result.err;
        std::istringstream lines(result.out);
        std::string line;
        int resolved = 0;
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.find("not found"), std::string::npos) << object << ": " << line;
            auto arrow = line.find(" => ");
            // Lines without an arrow, such as those for the loader and the kernel's virtual
            // object, name no library that was searched for.
            if (arrow == std::string::npos) continue;
            // For "\tlibz.so.1 => /b/usr/lib/libz.so.1 (0x7f00)" the name runs from the first
            // non-blank to the arrow, and the path from behind the four characters of the arrow to
            // the last " (".
            std::string soname =
                line.substr(line.find_first_not_of(" \t"), arrow - line.find_first_not_of(" \t"));
            std::string path = line.substr(arrow + 4, line.rfind(" (") - arrow - 4);
            ++resolved;
            if (is_system_library(soname)) {
                EXPECT_FALSE(path.starts_with(inside)) << object << ": " << line;
            } else {
                // Paths found through a run path keep its "..", so they are normalized before the
                // prefix is compared.
                EXPECT_TRUE(fs::weakly_canonical(path).string().starts_with(inside))
                    << object << ": " << line;
            }
        }
        // Some libraries need nothing at all; the program needs the engine.
        if (object.filename() == program_name) {
            // Guards against ldd output that the parsing above fails to recognize: without
            // resolved lines none of the location checks would run.
            EXPECT_GT(resolved, 100) << result.out;
        }
    }
}

TEST(BundleDirectory, CarriesTheUpdaterModuleWhereTheProgramLooksWithItsLibraries) {
    // The configured path is relative to the program's directory. Normalizing it removes any ".."
    // without touching the file system, so a missing module still gives a readable path in the
    // failure.
    const fs::path module = (appdir / "usr/bin" / BUNDLE_UPDATER_MODULE).lexically_normal();
    ASSERT_TRUE(fs::is_regular_file(module)) << module;
    // Without the launcher's library path, the module's own run path finds its libraries.
    Environment env = current_environment();
    env.erase("LD_LIBRARY_PATH");
    auto loaded = run({BUNDLE_MODULE_PROBE, module.string(), "ormentaplan_updater_io"}, env);
    ASSERT_EQ(loaded.exit_status, 0) << loaded.err;
    const std::string inside = fs::canonical(appdir).string() + "/";
    for (const char* library : {"/libcurl.so", "/libarchive.so"}) {
        const auto at = loaded.out.find(library);
        ASSERT_NE(at, std::string::npos) << library << " not loaded:\n" << loaded.out;
        // Goes back from the library's name to the start of its line. On the first line rfind
        // returns npos, and adding 1 wraps to 0, which is the right start there too.
        const auto start = loaded.out.rfind('\n', at) + 1;
        EXPECT_TRUE(loaded.out.compare(start, inside.size(), inside) == 0)
            << loaded.out.substr(start, loaded.out.find('\n', at) - start);
    }
}

TEST(BundleDirectory, ModuleCachesNameModulesRelativeToUsr) {
    const fs::path usr = appdir / "usr";
    for (const char* cache : {"lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache",
                              "lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"}) {
        std::istringstream lines(read_file(usr / cache));
        std::string line;
        int modules = 0;
        while (std::getline(lines, line)) {
            // Module lines are a quoted path ending in .so. Comments and the quoted descriptions
            // that follow a module fail one of the two conditions and are skipped.
            if (!line.starts_with("\"") || line.find(".so\"") == std::string::npos) continue;
            std::string module = line.substr(1, line.find('"', 1) - 1);
            ++modules;
            // An absolute path would be tied to the machine that built the cache. Relative ones
            // resolve against usr, which the next check does by joining them to it.
            EXPECT_FALSE(module.starts_with("/")) << cache << ": " << module;
            EXPECT_TRUE(fs::exists(usr / module)) << cache << ": " << module;
        }
        EXPECT_GT(modules, 0) << cache;
    }
    EXPECT_TRUE(fs::exists(usr / "lib/x86_64-linux-gnu/gio/modules/giomodule.cache"));
    EXPECT_TRUE(fs::exists(usr / "share/glib-2.0/schemas/gschemas.compiled"));
}

TEST(BundleDirectory, ProgramCarriesTheAppImageMarker) {
    auto result = run({BUNDLE_PATCH_TOOL, "marker", (appdir / "usr/bin" / program_name).string()},
                      current_environment());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "__SHELL_BUNDLE_TYPE_VAR_APP\n");
}

// A bundle whose program is the web-view probe and whose libraries are the assembled bundle's.
fs::path overlay_bundle(const fs::path& root) {
    // Has to come first, as it lays out the directories that the copy and the links below are
    // placed in.
    build_chain_bundle(root, "bundle-webview-probe", BUNDLE_WEBVIEW_PROBE, "bundle-webview-probe");
    fs::copy_file(appdir / "usr/bin/xdg-mime", root / "usr/bin/xdg-mime");
    // Linking the libraries avoids copying the engine. Paths seen through this root therefore
    // resolve into the assembled bundle, and the test canonicalizes them before comparing.
    fs::create_directory_symlink(fs::canonical(appdir / "usr/lib"), root / "usr/lib");
    fs::create_directory_symlink(fs::canonical(appdir / "usr/share"), root / "usr/share");
    return root;
}

TEST(BundleDirectory, WebViewRunsWithTheBundledEngineAndHelpers) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    TempDir dir("bundle-webview-");
    fs::path root = overlay_bundle(dir.path() / "Ormentaplan.AppDir");
    Environment env = current_environment();
    // Values left by the caller, for example when the tests themselves run from an AppImage, would
    // hide what the start script and launcher set on their own.
    env.erase("LD_LIBRARY_PATH");
    env.erase("APPDIR");
    env.erase("APPIMAGE");
    auto result = run({(root / "AppRun").string()}, env, std::chrono::seconds(60));
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    auto report = parse_report(result.out);
    ASSERT_TRUE(report.is_object()) << result.out;
    EXPECT_EQ(report["loaded"], true);
    EXPECT_EQ(report["text"], "bundled page");

    const std::string libs = fs::canonical(appdir / "usr/lib").string() + "/";
    const std::string helpers = libs + "x86_64-linux-gnu/webkit2gtk-4.1/";
    // Exactly one engine library may be mapped. A second would mean that a copy from outside the
    // bundle was loaded next to the bundled one.
    ASSERT_EQ(report["webkit"].size(), 1u);
    EXPECT_TRUE(fs::canonical(report["webkit"][0].get<std::string>()).string().starts_with(libs))
        << report["webkit"];

    // The checks in the loop run just for helpers that are found, so this flag makes a report
    // without a web process fail.
    bool web_process = false;
    for (const auto& child : report["children"]) {
        std::string exe = child["exe"];
        if (!exe.ends_with("/WebKitWebProcess") && !exe.ends_with("/WebKitNetworkProcess"))
            continue;
        EXPECT_TRUE(exe.starts_with(helpers)) << exe;
        for (const auto& mapped : child["webkit"]) {
            EXPECT_TRUE(fs::canonical(mapped.get<std::string>()).string().starts_with(libs))
                << mapped;
        }
        if (exe.ends_with("/WebKitWebProcess")) {
            web_process = true;
            // The engine loads this object into the web process by a path of its own, not through
            // the library search, so its location is checked separately.
            ASSERT_EQ(child["injected_bundle"].size(), 1u) << child;
            EXPECT_TRUE(fs::canonical(child["injected_bundle"][0].get<std::string>())
                            .string()
                            .starts_with(helpers))
                << child;
        }
    }
    EXPECT_TRUE(web_process) << report["children"];
}

TEST(BundleDirectory, ProgramStartsTheEngineHelpersFromTheBundle) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    Environment env = current_environment();
    env.erase("LD_LIBRARY_PATH");
    env.erase("APPDIR");
    env.erase("APPIMAGE");
    const int pid = spawn({(appdir / "AppRun").string()}, env);
    ASSERT_GT(pid, 0);
    // Stops the started process group on every way out of the test, including the early return of
    // a failed ASSERT, so no helper outlives it.
    struct Stop {
        int pid;
        ~Stop() { stop_group(pid); }
    } stop{pid};

    const std::string helpers =
        fs::canonical(appdir / "usr/lib/x86_64-linux-gnu/webkit2gtk-4.1").string() + "/";
    // Collects paths over all rounds, so the two helpers need not be seen in the same round. It
    // also gives the failure message a list of what did start.
    std::set<std::string> started;
    const auto both_started = [&] {
        return started.contains(helpers + "WebKitWebProcess") &&
               started.contains(helpers + "WebKitNetworkProcess");
    };
    int web_process = 0;
    // Other children (the start script's shells) come and go, so wait for the two helpers. The
    // web process runs below bwrap, inside its sandbox, where the bundle keeps its own path.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!both_started() && std::chrono::steady_clock::now() < deadline) {
        // Walks the process tree breadth first: children are appended to the vector being walked.
        // An index is used because push_back may invalidate iterators, and the limit of 256 bounds
        // one round.
        std::vector<int> pending = children_of(pid);
        for (std::size_t i = 0; i < pending.size() && i < 256; ++i) {
            std::error_code error;
            // The process may have ended since it was listed, or its link may be unreadable. Such
            // an entry is skipped, and the next round looks again.
            auto exe = fs::read_symlink("/proc/" + std::to_string(pending[i]) + "/exe", error);
            if (!error) started.insert(exe.string());
            if (!error && exe == helpers + "WebKitWebProcess") web_process = pending[i];
            for (int child : children_of(pending[i])) pending.push_back(child);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(started.contains(helpers + "WebKitWebProcess")) << testing::PrintToString(started);
    EXPECT_TRUE(started.contains(helpers + "WebKitNetworkProcess"))
        << testing::PrintToString(started);
    std::error_code error;
    // The shell and the launcher replace themselves with the next program instead of starting a
    // child, so the process id first given to AppRun ends up belonging to the program.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error),
              fs::canonical(appdir / "usr/bin" / program_name));
    // The bundled engine runs its web process in the sandbox, through the system's bwrap.
    ASSERT_NE(web_process, 0);
    // The link's text names the mount namespace by its inode number, so two processes share a
    // namespace when the texts are equal. A different text shows that the web process has its own.
    const auto mounts = [](int of) {
        std::error_code ignored;
        return fs::read_symlink("/proc/" + std::to_string(of) + "/ns/mnt", ignored).string();
    };
    EXPECT_NE(mounts(web_process), mounts(pid));
}

TEST(AppImagePacking, PrependsTheRuntimeToASquashfsOfTheBundle) {
    TempDir dir("bundle-pack-");
    fs::path root = dir.path() / "Ormentaplan.AppDir";
    build_chain_bundle(root, env_probe_name, BUNDLE_ENV_PROBE, env_probe_name);
    // The runtime is never executed here, so recognizable bytes suffice. Its length is also the
    // offset at which the file system image must start.
    const std::string runtime_bytes =
        "\x7f"
        "ELF fake runtime for the test\n";
    write_file(dir.path() / "runtime", runtime_bytes, fs::perms(0755));
    fs::path output = dir.path() / "Ormentaplan-0.1.0-x86_64.AppImage";

    auto pack = run({std::string(BUNDLE_SOURCE_DIR) + "/pack-appimage.sh",
                     (dir.path() / "runtime").string(), root.string(), output.string()},
                    current_environment(), std::chrono::seconds(60));
    ASSERT_EQ(pack.exit_status, 0) << pack.err;
    std::string image = read_file(output);
    EXPECT_TRUE(image.starts_with(runtime_bytes));
    // "hsqs" is the magic at the start of a little-endian squashfs image. Finding it right behind
    // the runtime rules out padding between the two parts.
    EXPECT_EQ(image.compare(runtime_bytes.size(), 4, "hsqs"), 0);
    EXPECT_NE(fs::status(output).permissions() & fs::perms::owner_exec, fs::perms::none);

    // The offset makes unsquashfs skip the runtime. Listing the entries shows that the image is
    // readable, beyond merely having the right magic.
    auto listing = run(
        {"/usr/bin/unsquashfs", "-o", std::to_string(runtime_bytes.size()), "-l", output.string()},
        current_environment());
    ASSERT_EQ(listing.exit_status, 0) << listing.err;
    for (const char* entry :
         {"squashfs-root/AppRun", "squashfs-root/AppRun.wrapped",
          "squashfs-root/apprun-hooks/gtk-environment.sh",
          "squashfs-root/ormentaplan-desktop.desktop", "squashfs-root/usr/bin/bundle-env-probe"}) {
        EXPECT_NE(listing.out.find(std::string(entry) + "\n"), std::string::npos) << entry;
    }
}

// The bundle packed as a release is packed, behind a runtime with the type-2 magic: the release
// tool reads the program's version and key back out of it, so this product build (no key) is
// refused, and so is a release version the program does not carry.
TEST(AppImagePacking, TheReleaseToolReadsThePackedProgramsVersionAndKey) {
    TempDir dir("bundle-release-");
    std::string runtime = read_file("/usr/bin/true");
    // Writes the AppImage type-2 magic into bytes 8 to 10 of a real ELF file. Replacing three
    // bytes with three leaves the offsets in its headers valid, and the explicit length counts the
    // bytes without relying on a terminator.
    runtime.replace(8, 3, "AI\x02", 3);
    write_file(dir.path() / "runtime", runtime, fs::perms(0755));
    const auto image = dir.path() / "Ormentaplan-0.1.0-x86_64.AppImage";
    auto pack = run({std::string(BUNDLE_SOURCE_DIR) + "/pack-appimage.sh",
                     (dir.path() / "runtime").string(), appdir.string(), image.string()},
                    current_environment(), std::chrono::seconds(240));
    ASSERT_EQ(pack.exit_status, 0) << pack.err;
    const auto key = dir.path() / "release.key";
    // -W creates the key without a password, so neither this step nor the signing tool has to stop
    // for a prompt.
    ASSERT_EQ(run({"/usr/bin/minisign", "-G", "-W", "-p", (dir.path() / "release.pub").string(),
                   "-s", key.string()},
                  current_environment())
                  .exit_status,
              0);
    const auto tool = fs::path(BUNDLE_SOURCE_DIR) / "../tools/release/make-release";
    // The first version matches the packed program, so the refusal is about the missing key. The
    // second differs, and the message quotes the version read from the image.
    for (const auto& [version, message] : {std::pair{"0.1.0", "was built without a release key"},
                                           std::pair{"0.2.0", "is version 0.1.0, not 0.2.0"}}) {
        SCOPED_TRACE(version);
        const auto output = dir.path() / (std::string("out-") + version);
        auto made =
            run({tool.string(), image.string(), "--secret-key", key.string(), "--version", version,
                 "--base-url", "https://downloads.example/", "--output", output.string()},
                current_environment(), std::chrono::seconds(120));
        EXPECT_EQ(made.exit_status, 1) << made.out << made.err;
        EXPECT_NE(made.err.find(message), std::string::npos) << made.err;
        // A refused release must leave nothing that could be published, though the output
        // directory itself may have been created. The order matters, as is_empty throws for a path
        // that does not exist.
        EXPECT_TRUE(!fs::exists(output) || fs::is_empty(output));
    }
}

}  // namespace
