// SPDX-License-Identifier: Apache-2.0
// The plugin's association commands against the desktop's real tools (xdg-mime,
// update-desktop-database) and checker (desktop-file-validate), with the user's folders in a
// private place. Pages cannot reach these commands in this build, so the tests call the plugin.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "features/deep_link/core/handler_entry.hpp"
#include "features/deep_link/deep_link_plugin.hpp"
#include "tests/features/deep_link/plugin_harness.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The handler entry is named after the running executable: this test program.
const std::string handler = "deep_link_desktop_test-handler.desktop";

// Runs the plugin's commands and the desktop's tools on the same folders, all below one temporary
// directory. They find these folders through environment variables, which belong to the whole
// process, so SetUp saves the environment and TearDown puts it back for the next test. A test
// first prepares files or the bundle path, then sets up a plugin, invokes commands on it, and
// checks the outcome both in the files and through the tools.
class DesktopAssociation : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the first change, as TearDown restores from this copy.
        saved_ = current_environment();
        // With these set, xdg-mime could pick the tools of the desktop the tests happen to run
        // under; without them it takes its generic way, which works on mimeapps.list.
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS"})
            ::unsetenv(desktop);
        // The data and config folders are not created here, so a test that wants a mimeapps.list
        // beforehand makes the config folder itself.
        fs::create_directories(home.path() / "home");
        ::setenv("HOME", (home.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", data().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        app.context_.config.identity.product_name = "Ormentaplan";
        app.environment_.args = {"deep_link_desktop_test"};
    }
    void TearDown() override {
        // These variables hold test values now and must be overwritten, or removed if they were
        // not set before. PATH is among them because one test narrows it.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PATH"}) {
            const auto it = saved_.find(name);
            if (it == saved_.end()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second.c_str(), 1);
            }
        }
        // The last argument, 0, keeps variables that exist, so this brings back just the ones
        // SetUp removed.
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 0);
    }

    // Each call makes a fresh plugin from the present state of app, so a test changes the bundle
    // path before calling it. A failed setup is recorded as a test failure, but the plugin is
    // still returned.
    std::shared_ptr<Plugin> set_up_plugin() {
        auto plugin = features::make_deep_link_plugin();
        const Status set_up = plugin->setup(app, nullptr);
        EXPECT_TRUE(set_up) << set_up.error();
        return plugin;
    }
    fs::path data() const { return home.path() / "data"; }
    fs::path config() const { return home.path() / "config"; }
    fs::path entry() const { return data() / "applications" / handler; }

    // Exit status and output of a tool run with the test's environment.
    std::pair<int, std::string> run(const std::vector<std::string>& argv) {
        // A numbered folder for each run keeps one tool's output apart from that of the tool
        // before it.
        const fs::path logs = home.path() / ("logs" + std::to_string(runs_++));
        fs::create_directories(logs);
        ChildProcess tool(argv, current_environment(), logs);
        const auto status = tool.wait(60s);
        // A tool that gives no exit status within the minute is reported as -1, which no check for
        // 0 accepts.
        return {status.value_or(-1), tool.stdout_text() + tool.stderr_text()};
    }
    void expect_valid_entry() {
        const auto [status, output] = run({"desktop-file-validate", entry().string()});
        EXPECT_EQ(status, 0) << output << read_file(entry());
    }
    // The text includes the line break and anything written to standard error, so callers search
    // it for the handler's name instead of comparing it.
    std::string query_default() {
        return run({"xdg-mime", "query", "default", "x-scheme-handler/ormentaplan"}).second;
    }

    TempDir home;
    TestApp app;

  private:
    Environment saved_;
    int runs_ = 0;
};

// Commands answer with "ok" or "err"; register has nothing to return, so its success is a null
// "ok". The plugin's own answer is checked against xdg-mime's, so the two must agree on the
// default handler.
TEST_F(DesktopAssociation, RegisterMakesTheProgramTheSchemesDefaultHandler) {
    auto plugin = set_up_plugin();
    EXPECT_EQ(invoke(*plugin, "is_registered", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", false}}));
    EXPECT_EQ(invoke(*plugin, "register", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", nullptr}}));
    expect_valid_entry();
    EXPECT_EQ(invoke(*plugin, "is_registered", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", true}}));
    EXPECT_NE(query_default().find(handler), std::string::npos) << query_default();
    // The entry exists by now, but it does not make the program the handler of a scheme it was not
    // registered for.
    EXPECT_EQ(invoke(*plugin, "is_registered", {{"protocol", "other"}}),
              nlohmann::json({{"ok", false}}));

    // The second register rewrites the entry it wrote; it stays valid and the default.
    EXPECT_EQ(invoke(*plugin, "register", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", nullptr}}));
    expect_valid_entry();
    EXPECT_NE(query_default().find(handler), std::string::npos);
    // A second scheme joins the first in the same entry: it is put in front and the earlier one
    // stays, so registering one scheme does not cost the program another.
    EXPECT_EQ(invoke(*plugin, "register", {{"protocol", "web+other"}}),
              nlohmann::json({{"ok", nullptr}}));
    expect_valid_entry();
    EXPECT_NE(read_file(entry()).find("MimeType=x-scheme-handler/web+other;"
                                      "x-scheme-handler/ormentaplan\n"),
              std::string::npos)
        << read_file(entry());

    // Written unchecked, the semicolon would end the scheme's type and add text/html to the list.
    const auto refused = invoke(*plugin, "register", {{"protocol", "x;text/html"}});
    ASSERT_TRUE(refused.contains("err")) << refused;
    EXPECT_EQ(read_file(entry()).find("text/html"), std::string::npos);
    EXPECT_EQ(invoke(*plugin, "register", nlohmann::json::object()),
              nlohmann::json({{"err", "command register missing required key protocol"}}));
}

// Registers on top of a file with other programs' choices, then expects unregister to bring back
// exactly the text from before, comment and blank line included.
TEST_F(DesktopAssociation, UnregisterRemovesOnlyThatAssociation) {
    fs::create_directories(config());
    const std::string others =
        "# kept in a dotfiles repository\n"
        "[Default Applications]\n"
        "text/html=firefox-esr.desktop\n"
        "x-scheme-handler/mailto=thunderbird.desktop\n"
        "\n"
        "[Added Associations]\n"
        "image/png=eog.desktop;\n";
    write_file(config() / "mimeapps.list", others);

    auto plugin = set_up_plugin();
    ASSERT_EQ(invoke(*plugin, "register", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", nullptr}}));
    // Makes sure the line was really added; otherwise the later comparison with the first text
    // would prove nothing.
    const std::string registered = read_file(config() / "mimeapps.list");
    ASSERT_NE(registered.find("x-scheme-handler/ormentaplan=" + handler + "\n"), std::string::npos)
        << registered;

    // xdg-mime replaces the file; the user then keeps it in a repository behind a link.
    fs::create_directories(home.path() / "dotfiles");
    fs::rename(config() / "mimeapps.list", home.path() / "dotfiles" / "mimeapps.list");
    fs::create_symlink(home.path() / "dotfiles" / "mimeapps.list", config() / "mimeapps.list");
    EXPECT_EQ(invoke(*plugin, "unregister", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", nullptr}}));
    // Replacing the file by renaming a new one over it would turn the link into a plain file and
    // leave the repository's copy stale, so both the link and its target are checked.
    EXPECT_TRUE(fs::is_symlink(config() / "mimeapps.list"));
    EXPECT_EQ(read_file(home.path() / "dotfiles" / "mimeapps.list"), others);
    EXPECT_TRUE(fs::exists(entry())) << "unregister leaves the handler entry";

    // This removes the link, not its target, so unregister finds no file at the path and passes on
    // the system's error.
    fs::remove(config() / "mimeapps.list");
    const auto missing = invoke(*plugin, "unregister", {{"protocol", "ormentaplan"}});
    EXPECT_EQ(missing, nlohmann::json({{"err", "No such file or directory"}}));
}

// The text mixes what a parser that writes the file anew would tidy up: both kinds of line ending,
// spaces around "=", escapes, double blank lines and a last line without an end. Unregister has to
// take out one line and leave every other byte alone.
TEST_F(DesktopAssociation, UnregisterWritesOtherProgramsLinesBackAsTheyWere) {
    fs::create_directories(config());
    const std::string others =
        "# written by hand\r\n"
        "[Default Applications]\r\n"
        "text/html = firefox-esr.desktop;\r\n"
        "x-scheme-handler/mailto=mail\\sclient.desktop;odd\\;name.desktop;\n"
        "\n\n"
        "[Added Associations]\n"
        "image/png=eog.desktop;\n"
        "x-scheme-handler/web=C:\\\\path\\q.desktop";
    std::string ours = others;
    // Our line goes in the middle of the defaults, so that cutting it out must give the first text
    // exactly.
    ours.insert(ours.find("x-scheme-handler/mailto"),
                "x-scheme-handler/ormentaplan=" + handler + "\n");
    write_file(config() / "mimeapps.list", ours);
    auto plugin = set_up_plugin();
    EXPECT_EQ(invoke(*plugin, "unregister", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(read_file(config() / "mimeapps.list"), others);
    // With the file present but the line already gone, unregister still succeeds and changes
    // nothing; a missing file, by contrast, is an error.
    EXPECT_EQ(invoke(*plugin, "unregister", {{"protocol", "ormentaplan"}}),
              nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(read_file(config() / "mimeapps.list"), others);
}

// GLib refuses an entry whose Exec line holds a control character or bytes that are not UTF-8.
TEST_F(DesktopAssociation, RegisterRefusesALaunchPathNoDesktopCanStart) {
    for (const char* path : {"/opt/Orm\x1b[31mentaplan.AppImage", "/opt/Orm\xff.AppImage"}) {
        SCOPED_TRACE(path);
        // The bundle's path becomes the command in the entry, so it is set before the plugin is.
        app.environment_.appimage = path;
        auto plugin = set_up_plugin();
        EXPECT_EQ(invoke(*plugin, "register", {{"protocol", "ormentaplan"}}),
                  nlohmann::json({{"err", std::string(deep_link::unlaunchable_path_message)}}));
        // The refusal comes before anything is written, so no unusable entry is left behind.
        EXPECT_FALSE(fs::exists(entry()));
        EXPECT_EQ(invoke(*plugin, "is_registered", {{"protocol", "ormentaplan"}}),
                  nlohmann::json({{"ok", false}}));
    }
}

// Register works in order: it writes the entry, refreshes the index, then lets xdg-mime set the
// default. With the middle step failing, the entry is there and valid, but no default has been
// recorded.
TEST_F(DesktopAssociation, WithoutTheIndexToolRegisterWritesTheEntryAndStops) {
    // The search path holds every program of the system except update-desktop-database.
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    // Links stand in for the real programs, so xdg-mime, the validator and the shell are still
    // found and one tool alone is missing.
    for (const auto& tool : fs::directory_iterator("/usr/bin")) {
        if (tool.path().filename() != "update-desktop-database")
            fs::create_symlink(tool.path(), bin / tool.path().filename());
    }
    ::setenv("PATH", bin.c_str(), 1);

    auto plugin = set_up_plugin();
    const auto answer = invoke(*plugin, "register", {{"protocol", "ormentaplan"}});
    ASSERT_TRUE(answer.contains("err")) << answer;
    EXPECT_NE(answer["err"].get<std::string>().find("No such file or directory"), std::string::npos)
        << answer;
    expect_valid_entry();
    EXPECT_FALSE(fs::exists(config() / "mimeapps.list")) << "xdg-mime did not run";
    EXPECT_EQ(query_default().find(handler), std::string::npos);
}

// Checks the quoting from end to end: the path goes through the entry and GLib's reading of it,
// and must reach the started program unchanged, with the link as a single argument.
TEST_F(DesktopAssociation, TheDesktopStartsTheBundleAtAnAwkwardPathWithTheLink) {
    const fs::path out = home.path() / "launched";
    ::setenv("ORM_LAUNCH_RECORD", out.c_str(), 1);
    for (const char* name : {"Ormentaplan.AppImage", "My Apps/Ormentaplan (1).AppImage",
                             "say \"hi\".AppImage", "$HOME and `id`.AppImage",
                             "back\\slash.AppImage", "100% done.AppImage", "it's.AppImage"}) {
        SCOPED_TRACE(name);
        const fs::path bundle = home.path() / "bundles" / name;
        // One of the names contains a folder, so the parent is taken from the full path.
        fs::create_directories(bundle.parent_path());
        write_file(bundle, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ORM_LAUNCH_RECORD\"\n");
        fs::permissions(bundle, fs::perms::owner_all);
        // A record left by the previous name would end the wait below before this bundle has run.
        fs::remove(out);
        app.environment_.appimage = bundle.string();

        auto plugin = set_up_plugin();
        ASSERT_EQ(invoke(*plugin, "register", {{"protocol", "ormentaplan"}}),
                  nlohmann::json({{"ok", nullptr}}));
        expect_valid_entry();
        // GLib looks the program up before expanding "%%", so it cannot start such a path;
        // desktops that follow the entry format to the letter can.
        if (std::string_view(name).find('%') != std::string_view::npos) continue;

        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
        ASSERT_NE(info, nullptr) << read_file(entry());
        // A one-element list on the stack: data, next, previous. It needs no freeing, and the cast
        // is there because the data field is not const.
        GList uris{const_cast<char*>("ormentaplan://open/42"), nullptr, nullptr};
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
        // Released before the assertion, which would leave the function on failure.
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "") << read_file(entry());
        // The launch returns without waiting for the program, and the shell creates the record
        // before printf fills it, so the wait is for content and not for the file.
        ASSERT_TRUE(wait_until([&] { return !read_file(out).empty(); }, 30s));
        EXPECT_EQ(read_file(out), bundle.string() + "\normentaplan://open/42\n")
            << read_file(entry());
    }
}

}  // namespace
}  // namespace orm::test
