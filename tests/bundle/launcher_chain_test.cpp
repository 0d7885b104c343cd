// SPDX-License-Identifier: Apache-2.0
// The launcher chain end to end: AppRun, the GTK hook and AppRun.wrapped of the assembled bundle,
// with a probe in place of the program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bundle/bundle_fixture.hpp"

namespace {

using namespace orm::bundle_test;

// Builds a bundle, starts its AppRun and compares what finally reaches the probe (environment,
// arguments and working directory, reported as JSON) with what the launchers should hand over. The
// fixture's tools folder is the whole search path, so each test decides whether a gsettings can be
// found there. launch builds and starts, launch_report adds the status check and the parsing, and
// expected_variables holds the full table for a run without previous values. Tests that start
// several bundles give each its own root. The link mixes both kinds of quote, an ampersand and
// $HOME, so a step that splits or expands it again would visibly change it.
constexpr const char* link =
    "ormentaplan://open/item?id=42&note=two%20words \"quoted\" 'single' $HOME";

class LauncherChain : public testing::Test {
  protected:
    TempDir dir_{"bundle-chain-"};
    // Has to stay below dir_: members are initialised in declaration order, and the tools folder
    // is created inside the temporary one.
    fs::path tools_ = make_tools_dir(dir_.path());

    // This is the child's entire environment, since run passes on nothing from the test process.
    // Tests copy the map and add the variables they need.
    Environment base_env() const {
        Environment env{{"PATH", tools_.string()},
                        {"HOME", dir_.path().string()},
                        {"TMPDIR", temp_root().string()}};
        return env;
    }

    // Builds the bundle at `root` (a fresh folder) and starts its AppRun.
    RunResult launch(const fs::path& root, const std::string& exec_line,
                     const std::vector<std::string>& args, const Environment& env) {
        build_chain_bundle(root, exec_line, BUNDLE_ENV_PROBE, env_probe_name);
        std::vector<std::string> argv{(root / "AppRun").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // The chain starts in the temporary folder, not in the bundle, so a reported working
        // directory of root/usr can only come from the launchers changing it.
        return run(argv, env, std::chrono::seconds(20), dir_.path().string());
    }

    // Records failures with EXPECT because the ASSERT macros work only in functions that return
    // void. The caller therefore carries on after a failed start, and gets an empty object if the
    // output was not a JSON object.
    nlohmann::json launch_report(const fs::path& root, const std::string& exec_line,
                                 const std::vector<std::string>& args, const Environment& env) {
        auto result = launch(root, exec_line, args, env);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        auto report = parse_report(result.out);
        EXPECT_TRUE(report.is_object()) << result.out << result.err;
        return report.is_object() ? report : nlohmann::json::object();
    }

    // Installs a gsettings in the tools folder that answers the theme query with `answer`, and
    // the colour scheme query with `scheme` (none: the key is unknown, as before GNOME 42).
    void fake_gsettings(const std::string& answer, int status = 0, const char* scheme = nullptr) {
        // The script gets by with an absolute interpreter path and shell built-ins, because the
        // search path it inherits starts out as the tools folder alone. "$*" joins the arguments
        // with spaces, so each query must match word for word, and an unexpected one exits with
        // status 3. The noise on standard error is there for a test to check that the hook hides
        // it.
        std::string script =
            "#!/bin/bash\n"
            "echo gsettings-noise >&2\n"
            "if [ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ]; then\n";
        // The scheme is echoed inside double quotes, so the single quotes in a value such as
        // 'prefer-dark' survive, the way gsettings prints strings. The status parameter does not
        // affect this query: it exits with 0 or 1.
        script += scheme ? "  echo \"" + std::string(scheme) + "\"; exit 0\n"
                         : std::string("  echo 'No such key'>&2; exit 1\n");
        script +=
            "fi\n"
            "[ \"$*\" = 'get org.gnome.desktop.interface gtk-theme' ] || exit 3\n"
            "echo \"" +
            answer + "\"\nexit " + std::to_string(status) + "\n";
        write_file(tools_ / "gsettings", script, fs::perms(0755));
    }
};

// The "<unset>" marker tells a variable that is absent from one that is set to an empty string.
std::string env_of(const nlohmann::json& report, const std::string& name) {
    return report["env"].value(name, std::string("<unset>"));
}

// The variables both launchers set, for bundle root R and hook APPDIR A, with every previous
// value empty except PATH.
std::vector<std::pair<std::string, std::string>> expected_variables(const std::string& R,
                                                                    const std::string& A,
                                                                    const std::string& path) {
    // Values are compared as exact text, so the double slash in A + "//usr" and the trailing
    // colons belong to the expectation. Such a colon remains when a folder is put in front of an
    // empty previous value: with R = /b, PYTHONPATH becomes /b/usr/share/pyshared/: and nothing
    // follows. R and A are separate parameters because APPDIR may name another folder than the
    // bundle root.
    return {
        {"APPDIR", A},
        {"GTK_DATA_PREFIX", A},
        {"GTK_THEME", "Adwaita:light"},
        {"GDK_BACKEND", "x11"},
        {"GTK_EXE_PREFIX", A + "//usr"},
        {"GTK_PATH", A + "//usr/lib/x86_64-linux-gnu/gtk-3.0:/usr/lib64/gtk-3.0:"
                         "/usr/lib/x86_64-linux-gnu/gtk-3.0"},
        {"GTK_IM_MODULE_FILE", A + "//usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache"},
        {"GDK_PIXBUF_MODULE_FILE",
         A + "//usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"},
        {"GIO_EXTRA_MODULES", A + "/usr/lib/x86_64-linux-gnu/gio/modules"},
        {"PYTHONHOME", R + "/usr/"},
        {"PATH", R + "/usr/bin/:" + R + "/usr/sbin/:" + R + "/usr/games/:" + R + "/bin/:" + R +
                     "/sbin/:" + path},
        {"LD_LIBRARY_PATH", R + "/usr/lib/:" + R + "/usr/lib/i386-linux-gnu/:" + R +
                                "/usr/lib/x86_64-linux-gnu/:" + R + "/usr/lib32/:" + R +
                                "/usr/lib64/:" + R + "/lib/:" + R + "/lib/i386-linux-gnu/:" + R +
                                "/lib/x86_64-linux-gnu/:" + R + "/lib32/:" + R + "/lib64/:"},
        {"PYTHONPATH", R + "/usr/share/pyshared/:"},
        // The hook's value first, then AppRun.wrapped's entry in front of it.
        {"XDG_DATA_DIRS", R + "/usr/share/:" + A + "/usr/share:/usr/share:"},
        {"PERLLIB", R + "/usr/share/perl5/:" + R + "/usr/lib/perl5/:"},
        {"GSETTINGS_SCHEMA_DIR",
         R + "/usr/share/glib-2.0/schemas/:" + A + "//usr/share/glib-2.0/schemas"},
        {"QT_PLUGIN_PATH",
         R + "/usr/lib/qt4/plugins/:" + R + "/usr/lib/i386-linux-gnu/qt4/plugins/:" + R +
             "/usr/lib/x86_64-linux-gnu/qt4/plugins/:" + R + "/usr/lib32/qt4/plugins/:" + R +
             "/usr/lib64/qt4/plugins/:" + R + "/usr/lib/qt5/plugins/:" + R +
             "/usr/lib/i386-linux-gnu/qt5/plugins/:" + R +
             "/usr/lib/x86_64-linux-gnu/qt5/plugins/:" + R + "/usr/lib32/qt5/plugins/:" + R +
             "/usr/lib64/qt5/plugins/:"},
        {"GST_PLUGIN_SYSTEM_PATH", R + "/usr/lib/gstreamer:"},
        {"GST_PLUGIN_SYSTEM_PATH_1_0", R + "/usr/lib/gstreamer-1.0:"},
        {"PYTHONDONTWRITEBYTECODE", "1"},
    };
}

TEST_F(LauncherChain, ExtractedDirectoryGetsBothTablesFromTheHook) {
    fs::path root = dir_.path() / "extracted" / "Ormentaplan.AppDir";
    auto report = launch_report(root, std::string(env_probe_name) + " %u", {link}, base_env());
    const std::string R = root.string();

    // No APPDIR was given, so the hook is expected to set it to the root itself, and the same
    // folder serves as both R and A.
    for (const auto& [name, value] : expected_variables(R, R, tools_.string())) {
        EXPECT_EQ(env_of(report, name), value) << name;
    }
    EXPECT_EQ(report["cwd"], R + "/usr");
    EXPECT_EQ(report["argv"], (nlohmann::json{env_probe_name, link}));
    EXPECT_EQ(env_of(report, "APPIMAGE"), "<unset>");
    // APPDIR came from the hook, and this is no mounted bundle.
    EXPECT_EQ(report["bundle_warning"],
              "`APPDIR` or `APPIMAGE` environment variable found but this application was not "
              "detected as an AppImage; this might be a security issue.");
}

TEST_F(LauncherChain, MountedCopyWithAppImageSetPassesTheValuesAndDoesNotWarn) {
    // The folder name imitates the mount point of a running AppImage, and it sits directly under
    // the temporary root as such a mount would. Appending the name of dir_ ties it to this test's
    // own folder.
    fs::path root = temp_root() / (".mount_Orm" + dir_.path().filename().string());
    // This root lies beside dir_, not inside it, so it needs a removal of its own. The destructor
    // also runs when the test is left early.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{root};
    Environment env = base_env();
    env["APPIMAGE"] = "/home/user/Apps/Ormentaplan-0.1.0-x86_64.AppImage";
    auto report = launch_report(root, env_probe_name, {link}, env);
    const std::string R = root.string();

    for (const auto& [name, value] : expected_variables(R, R, tools_.string())) {
        EXPECT_EQ(env_of(report, name), value) << name;
    }
    EXPECT_EQ(env_of(report, "APPIMAGE"), "/home/user/Apps/Ormentaplan-0.1.0-x86_64.AppImage");
    EXPECT_EQ(report["cwd"], R + "/usr");
    EXPECT_EQ(report["argv"], (nlohmann::json{env_probe_name, link}));
    // The probe reports JSON null when there is no warning, and nullptr compares equal to that.
    EXPECT_EQ(report["bundle_warning"], nullptr);
}

TEST_F(LauncherChain, KeepsAGivenAppDirAndPrependsToPreviousValues) {
    fs::path root = dir_.path() / "Ormentaplan.AppDir";
    Environment env = base_env();
    // Differs from the bundle root, so each expected value shows whether it was built from APPDIR
    // or from the root.
    const std::string given = "/run/bundle-runtime/given-appdir";
    env["APPDIR"] = given;
    // Each variable gets a previous value containing its own name, so a value that ends up under
    // the wrong variable is noticed. The list includes variables whose old value has to disappear:
    // GSETTINGS_SCHEMA_DIR, PYTHONHOME and PYTHONDONTWRITEBYTECODE.
    for (const char* name :
         {"LD_LIBRARY_PATH", "PYTHONPATH", "XDG_DATA_DIRS", "PERLLIB", "GSETTINGS_SCHEMA_DIR",
          "QT_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0", "PYTHONHOME",
          "PYTHONDONTWRITEBYTECODE"}) {
        env[name] = std::string("/previous/") + name;
    }
    auto report = launch_report(root, env_probe_name, {}, env);
    const std::string R = root.string();
    const std::string A = given;

    EXPECT_EQ(env_of(report, "APPDIR"), A);
    EXPECT_EQ(env_of(report, "GTK_DATA_PREFIX"), A);
    EXPECT_EQ(env_of(report, "GIO_EXTRA_MODULES"), A + "/usr/lib/x86_64-linux-gnu/gio/modules");
    // Built up from the right: the previous value is last, the hook puts A/usr/share and
    // /usr/share in front of it, and AppRun.wrapped then adds the bundle's own folder at the head.
    EXPECT_EQ(env_of(report, "XDG_DATA_DIRS"),
              R + "/usr/share/:" + A + "/usr/share:/usr/share:/previous/XDG_DATA_DIRS");
    // The hook replaces the schema folder; AppRun.wrapped then puts the bundle's in front.
    EXPECT_EQ(env_of(report, "GSETTINGS_SCHEMA_DIR"),
              R + "/usr/share/glib-2.0/schemas/:" + A + "//usr/share/glib-2.0/schemas");
    // 10 is the length of "/usr/lib/:", so this compares exactly the first entry of the list with
    // its colon.
    EXPECT_EQ(env_of(report, "LD_LIBRARY_PATH").substr(0, R.size() + 10), R + "/usr/lib/:");
    // The previous value has to come last, behind a colon, so that the bundle's folders are
    // searched before it.
    for (const char* name : {"LD_LIBRARY_PATH", "PYTHONPATH", "PERLLIB", "QT_PLUGIN_PATH",
                             "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0"}) {
        EXPECT_TRUE(env_of(report, name).ends_with(std::string(":/previous/") + name)) << name;
    }
    EXPECT_EQ(env_of(report, "PYTHONHOME"), R + "/usr/");
    EXPECT_EQ(env_of(report, "PYTHONDONTWRITEBYTECODE"), "1");
    // Braces around a single value make a JSON array with one element, which is the form argv is
    // reported in.
    EXPECT_EQ(report["argv"], (nlohmann::json{env_probe_name}));
}

TEST_F(LauncherChain, ASingleLinkArrivesUnchangedThroughEveryExecForm) {
    const std::string probe = env_probe_name;
    int index = 0;
    // Without a field code the link is appended; in the other forms it takes the place of the
    // code. Either way it must arrive as one argument, although it contains spaces and quotes.
    for (const std::string& exec :
         {probe, probe + " %u", probe + " %U", probe + " %f", probe + " %F", probe + " \"%u\""}) {
        fs::path root = dir_.path() / ("form" + std::to_string(index++));
        auto report = launch_report(root, exec, {link}, base_env());
        EXPECT_EQ(report["argv"], (nlohmann::json{probe, link})) << exec;
    }
}

// The plain --keep between the codes shows that only the codes are removed, and the link at the
// end shows that a removed code uses up no argument.
TEST_F(LauncherChain, UnknownFieldCodesAreDroppedWithWarnings) {
    fs::path root = dir_.path() / "codes";
    auto result =
        launch(root, std::string(env_probe_name) + " %i --keep %c %k %x %u", {link}, base_env());
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(parse_report(result.out)["argv"], (nlohmann::json{env_probe_name, "--keep", link}));
    // Compares the whole of standard error, so the warnings must follow the order of the codes and
    // no other line may appear.
    EXPECT_EQ(result.err,
              "WARNING: Desktop file field code %i is not currently supported\n"
              "WARNING: Desktop file field code %c is not currently supported\n"
              "WARNING: Desktop file field code %k is not currently supported\n"
              "WARNING: Invalid desktop file field code %x\n");
}

// The rows fix an order of precedence. A user theme wins; next a high contrast desktop theme
// leaves GTK_THEME unset, even with 'prefer-dark'; then a dark theme name in any of the tested
// spellings, or the scheme 'prefer-dark', gives Adwaita:dark; the rest is Adwaita:light.
// 'HIGHCONTRAST-DARK' counts as a dark theme here, not as high contrast.
TEST_F(LauncherChain, ThemeFollowsTheDesktopUnlessTheUserNamesOne) {
    struct Case {
        const char* name;
        const char* gsettings_answer;  // nullptr: no gsettings on the search path
        int gsettings_status;
        const char* user_theme;        // APPIMAGE_GTK_THEME, nullptr: unset
        const char* theme;             // "<unset>": GTK picks the desktop's own
        const char* scheme = nullptr;  // the colour scheme gsettings answers; nullptr: no key
    } const cases[] = {
        {"no gsettings", nullptr, 0, nullptr, "Adwaita:light"},
        {"dark desktop theme", "'Yaru-Dark'", 0, nullptr, "Adwaita:dark"},
        {"dark in capitals", "'HIGHCONTRAST-DARK'", 0, nullptr, "Adwaita:dark"},
        {"light desktop theme", "'Adwaita'", 0, nullptr, "Adwaita:light"},
        {"failing gsettings", "", 1, nullptr, "Adwaita:light"},
        {"user theme wins over dark", "'Yaru-Dark'", 0, "Materia-compact", "Materia-compact"},
        {"user theme without gsettings", nullptr, 0, "HighContrast", "HighContrast"},
        {"dark colour scheme", "'Adwaita'", 0, nullptr, "Adwaita:dark", "'prefer-dark'"},
        {"light colour scheme", "'Adwaita'", 0, nullptr, "Adwaita:light", "'prefer-light'"},
        {"no colour preference", "'Yaru'", 0, nullptr, "Adwaita:light", "'default'"},
        {"high contrast", "'HighContrast'", 0, nullptr, "<unset>", "'prefer-dark'"},
        {"inverse high contrast", "'HighContrastInverse'", 0, nullptr, "<unset>"},
        {"user theme wins over high contrast", "'HighContrast'", 0, "Adwaita", "Adwaita"},
    };
    int index = 0;
    for (const auto& c : cases) {
        std::error_code ignored;
        // The script of the row before has to go first, or it would answer for a row that is meant
        // to have no gsettings.
        fs::remove(tools_ / "gsettings", ignored);
        // A null answer means no script at all. The failing row passes an empty string instead, so
        // its script is installed and exits with status 1.
        if (c.gsettings_answer) fake_gsettings(c.gsettings_answer, c.gsettings_status, c.scheme);
        Environment env = base_env();
        if (c.user_theme) env["APPIMAGE_GTK_THEME"] = c.user_theme;

        fs::path root = dir_.path() / ("theme" + std::to_string(index++));
        auto result = launch(root, env_probe_name, {}, env);
        ASSERT_EQ(result.exit_status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(env_of(parse_report(result.out), "GTK_THEME"), c.theme) << c.name;
        // The probe's error output is thrown away.
        EXPECT_EQ(result.err.find("gsettings-noise"), std::string::npos) << c.name;
        // This text comes from the script's colour scheme branch, in the rows that give no scheme.
        EXPECT_EQ(result.err.find("No such key"), std::string::npos) << c.name;
    }
}

}  // namespace
