// SPDX-License-Identifier: Apache-2.0
// `cmake --install` of this build tree into a temporary prefix: the files a desktop and a
// software centre look for, accepted by their validators, and the menu entry taken as the handler
// of ormentaplan: links.

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
    int status;
    std::string out, err;
};

CommandRun run(const std::vector<std::string>& argv, const fs::path& logs, Environment env = {}) {
    static int runs = 0;
    const auto dir = logs / ("run-" + std::to_string(++runs));
    fs::create_directories(dir);
    auto full = current_environment();
    for (auto& [name, value] : env) full[name] = value;
    ChildProcess child(argv, full, dir);
    const auto status = child.wait(std::chrono::seconds(100));
    return {status.value_or(-1), child.stdout_text(), child.stderr_text()};
}

struct Installed {
    CommandRun run;
    std::string manifest;  // the build tree's install_manifest.txt as this install left it
};

// `cmake --install` of the build tree into `prefix`. Every install rewrites the one
// install_manifest.txt in the build tree, and CTest runs this program's tests side by side, so
// installs take turns and each reads the manifest before the next one starts.
Installed install_into(const fs::path& prefix, const fs::path& logs) {
    const auto lock_path = fs::path(ORMENTAPLAN_BINARY_DIR) / "install_manifest.lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    Installed out;
    out.run =
        run({ORMENTAPLAN_CMAKE, "--install", ORMENTAPLAN_BINARY_DIR, "--prefix", prefix.string()},
            logs);
    out.manifest = read_file(fs::path(ORMENTAPLAN_BINARY_DIR) / "install_manifest.txt");
    if (lock >= 0) close(lock);
    return out;
}

class InstalledFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = new TempDir;
        // A prefix outside PATH.
        prefix = scratch->path() / "opt/ormentaplan";
        installed = install_into(prefix, scratch->path());
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(installed.run.status, 0) << installed.run.out << installed.run.err;
    }

    static inline TempDir* scratch = nullptr;
    static inline fs::path prefix;
    static inline Installed installed;
    const std::string id = "com.ormentaplan.desktop";
    const std::vector<std::pair<std::string, int>> icon_sizes{
        {"32x32", 32}, {"48x48", 48}, {"64x64", 64}, {"128x128", 128}, {"256x256", 256}};
};

TEST_F(InstalledFiles, InstallsTheProgramItsModuleEntryIconsMetainfoManualAndLicenceOnly) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix).string());
    }
    // The updater's module sits where the installed program looks for it.
    std::set<std::string> expected{
        "bin/ormentaplan-desktop",
        fs::path("bin/" ORMENTAPLAN_UPDATER_MODULE).lexically_normal().string(),
        "share/applications/" + id + ".desktop",
        "share/icons/hicolor/scalable/apps/" + id + ".svg",
        "share/metainfo/" + id + ".metainfo.xml",
        "share/man/man1/ormentaplan-desktop.1",
        "share/doc/ormentaplan-desktop/copyright",
        "share/doc/ormentaplan-desktop/LICENSE",
    };
    for (const auto& size : icon_sizes) {
        expected.insert("share/icons/hicolor/" + size.first + "/apps/" + id + ".png");
    }
    EXPECT_EQ(files, expected);
    EXPECT_NE(fs::status(prefix / "bin/ormentaplan-desktop").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // The manifest lists every installed file, the menu entry written at install time included,
    // so a user can remove them all.
    std::set<std::string> manifest;
    std::istringstream lines(installed.manifest);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix.string() + "/"))
            manifest.insert(line.substr(prefix.string().size() + 1));
    }
    EXPECT_EQ(manifest, expected);
    const auto entry = read_file(prefix / ("share/applications/" + id + ".desktop"));
    EXPECT_NE(entry.find("\nStartupNotify=true\n"), std::string::npos) << entry;
    // The release's date is the one CHANGELOG.md gives, not the day of the build.
    const auto changelog = read_file(fs::path(ORMENTAPLAN_SOURCE_DIR) / "CHANGELOG.md");
    const std::string heading = "\n## " ORMENTAPLAN_PROJECT_VERSION " — ";
    const auto at = changelog.find(heading);
    ASSERT_NE(at, std::string::npos) << changelog;
    const auto date = changelog.substr(at + heading.size(), 10);
    const auto metainfo = read_file(prefix / "share/metainfo" / (id + ".metainfo.xml"));
    EXPECT_NE(metainfo.find("<release version=\"" ORMENTAPLAN_PROJECT_VERSION "\" date=\"" + date +
                            "\">"),
              std::string::npos)
        << metainfo;
}

// One shape at every size: drawn at the size its folder names, transparent in the corner where
// the rounded square leaves a margin, opaque in the middle; the scalable one is an SVG.
TEST_F(InstalledFiles, IconsHaveOneShapeAtEverySize) {
    for (const auto& [size, edge] : icon_sizes) {
        SCOPED_TRACE(size);
        const auto path = prefix / "share/icons/hicolor" / size / "apps" / (id + ".png");
        GError* error = nullptr;
        GdkPixbuf* icon = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_NE(icon, nullptr) << (error ? error->message : "");
        EXPECT_EQ(gdk_pixbuf_get_width(icon), edge);
        EXPECT_EQ(gdk_pixbuf_get_height(icon), edge);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
        const auto alpha = [icon](int x, int y) {
            return gdk_pixbuf_get_pixels(
                icon)[y * gdk_pixbuf_get_rowstride(icon) + x * gdk_pixbuf_get_n_channels(icon) + 3];
        };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(edge - 1, edge - 1), 0);
        EXPECT_EQ(alpha(edge / 2, edge / 2), 255);
        EXPECT_EQ(alpha(edge / 2, edge / 10), 255);
        g_object_unref(icon);
    }
    const auto svg = read_file(prefix / "share/icons/hicolor/scalable/apps" / (id + ".svg"));
    EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << svg;
    EXPECT_NE(svg.find("rx="), std::string::npos);
}

// Builds from different folders install the same bytes: no installed file, the program's debug
// information and file names of its assertions included, says where the tree was built.
TEST_F(InstalledFiles, NameNeitherTheSourceNorTheBuildFolder) {
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_regular_file()) continue;
        const auto bytes = read_file(entry.path());
        for (const std::string folder : {ORMENTAPLAN_SOURCE_DIR "/", ORMENTAPLAN_BINARY_DIR "/"}) {
            EXPECT_EQ(bytes.find(folder), std::string::npos)
                << fs::relative(entry.path(), prefix) << " names " << folder;
        }
    }
}

// The program path on an entry's Exec line, as GLib reads it (what menus use to start it).
std::string launched_program(const fs::path& entry) {
    GError* error = nullptr;
    GKeyFile* file = g_key_file_new();
    std::string program;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, &error)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
        gint argc = 0;
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, &error) && argc == 2 &&
            std::string(argv[1]) == "%u") {
            // The one field code left; "%%" stands for a percent sign.
            program = argv[0];
            for (auto at = program.find("%%"); at != std::string::npos;
                 at = program.find("%%", at + 1))
                program.erase(at, 1);
        }
        g_strfreev(argv);
        g_free(exec);
    }
    if (error) g_error_free(error);
    g_key_file_free(file);
    return program;
}

// The menu entry starts the installed program by its full path, so a prefix outside PATH works,
// also one whose path needs quoting and escapes.
TEST_F(InstalledFiles, TheMenuEntryNamesTheInstalledProgram) {
    EXPECT_EQ(launched_program(prefix / "share/applications" / (id + ".desktop")),
              (prefix / "bin/ormentaplan-desktop").string());
    for (const char* odd : {"opt/Ormentaplan Desktop", "opt/100% $x `y`"}) {
        SCOPED_TRACE(odd);
        const auto other = scratch->path() / odd;
        const auto install = install_into(other, scratch->path()).run;
        ASSERT_EQ(install.status, 0) << install.out << install.err;
        const auto entry = other / "share/applications" / (id + ".desktop");
        EXPECT_EQ(launched_program(entry), (other / "bin/ormentaplan-desktop").string());
        const auto valid = run({"desktop-file-validate", entry.string()}, scratch->path());
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
        EXPECT_EQ(valid.out + valid.err, "");
    }
}

TEST_F(InstalledFiles, TheDesktopsValidatorsAcceptThem) {
    const auto entry = prefix / "share/applications" / (id + ".desktop");
    const auto desktop = run({"desktop-file-validate", entry.string()}, scratch->path());
    EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out + desktop.err, "");

    const auto metainfo = prefix / "share/metainfo" / (id + ".metainfo.xml");
    const auto single = run({"appstreamcli", "validate", "--no-net", "--strict", metainfo.string()},
                            scratch->path());
    EXPECT_EQ(single.status, 0) << single.out << single.err;
    // The tree check also finds the launchable's desktop entry and the icon it names.
    const auto tree =
        run({"appstreamcli", "validate-tree", "--no-net", "--strict", prefix.string()},
            scratch->path());
    EXPECT_EQ(tree.status, 0) << tree.out << tree.err;
}

// The way lintian and man-db read a page: every groff warning is on standard error.
TEST_F(InstalledFiles, TheManualPageRendersWithoutWarnings) {
    const auto page = prefix / "share/man/man1/ormentaplan-desktop.1";
    const auto shown =
        run({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page.string()},
            scratch->path(), {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    const auto text = run({"man", "-l", page.string()}, scratch->path(),
                          {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}});
    EXPECT_NE(text.out.find("Ormentaplan " ORMENTAPLAN_PROJECT_VERSION), std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find('@'), std::string::npos) << "an unfilled placeholder\n" << text.out;
}

// What a distribution asks first: under which licence the program, as installed, may be passed on.
TEST_F(InstalledFiles, NamesItsLicenceInTheMetainfoAndTheCopyrightFile) {
    const auto metainfo = read_file(prefix / "share/metainfo" / (id + ".metainfo.xml"));
    EXPECT_NE(metainfo.find("<project_license>Apache-2.0</project_license>"), std::string::npos);
    EXPECT_NE(metainfo.find("<metadata_license>CC0-1.0</metadata_license>"), std::string::npos);
    const auto doc = prefix / "share/doc/ormentaplan-desktop";
    EXPECT_EQ(read_file(doc / "LICENSE"), read_file("/usr/share/common-licenses/Apache-2.0"));
    const auto copyright = read_file(doc / "copyright");
    EXPECT_TRUE(copyright.starts_with(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: "), std::string::npos);
    EXPECT_NE(copyright.find("\nLicense: Apache-2.0\n"), std::string::npos);
}

TEST_F(InstalledFiles, TheEntryBecomesTheHandlerOfOrmentaplanLinks) {
    const auto applications = prefix / "share/applications";
    ASSERT_EQ(run({"update-desktop-database", applications.string()}, scratch->path()).status, 0);
    // A user with no choices of their own, whose system data folder is the prefix.
    const auto user = scratch->path() / "user";
    fs::create_directories(user / "data");
    fs::create_directories(user / "config");
    const auto query =
        run({"xdg-mime", "query", "default", "x-scheme-handler/ormentaplan"}, scratch->path(),
            {{"XDG_DATA_DIRS", (prefix / "share").string()},
             {"XDG_DATA_HOME", (user / "data").string()},
             {"XDG_CONFIG_HOME", (user / "config").string()},
             {"XDG_CONFIG_DIRS", (user / "config").string()},
             {"XDG_CURRENT_DESKTOP", ""},
             {"HOME", user.string()}});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(query.out, id + ".desktop\n");
}

}  // namespace
}  // namespace orm::test
