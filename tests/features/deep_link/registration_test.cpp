// SPDX-License-Identifier: Apache-2.0
// register, unregister and is_registered on real files in a private folder, with the desktop's
// tools replaced by a recorder.

#include "features/deep_link/core/registration.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "base/log.hpp"
#include "features/deep_link/core/handler_entry.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::deep_link {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Runs register_scheme, unregister_scheme and is_registered against a temporary folder tree and
// compares whole files and the list of tool calls. The Registration fixture supplies a program
// identity, an environment lookup built from variables, and RecordingTools, which notes each
// command and can be told to fail. Registering follows an order the tests rely on: checks on
// scheme and path, the desktop entry, update-desktop-database, then xdg-mime. Unregistering edits
// mimeapps.list and runs no tool, while is_registered searches the output of an xdg-mime query.
// Error log lines are gathered in diagnostics.
constexpr const char* handler = "ormentaplan-desktop-handler.desktop";
// The quotes belong to the Exec value: they keep a path with spaces together, and %u is where the
// desktop puts the URL.
constexpr const char* launch = "\"/opt/Ormentaplan.AppImage\" %u";

// Compared byte for byte, so the order of the keys and the missing semicolon after the MIME type
// are part of what is checked.
const std::string fresh_entry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Ormentaplan\n"
    "Exec=\"/opt/Ormentaplan.AppImage\" %u\n"
    "Terminal=false\n"
    "MimeType=x-scheme-handler/ormentaplan\n"
    "NoDisplay=true\n";

// Starts no process. Each call becomes one line, the program and its arguments joined by spaces,
// with " (captured)" added when the caller asks for the output.
class RecordingTools final : public DesktopTools {
  public:
    Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                            bool capture) override {
        std::string line = program;
        for (const auto& a : args) line += " " + a;
        // Recorded before the check for a missing program, so a call that fails is still listed;
        // the test of the missing index tool counts on this.
        calls.push_back(line + (capture ? " (captured)" : ""));
        if (missing.count(program)) return fail("Failed to execute child process (No such file)");
        return output;
    }
    std::vector<std::string> calls;
    std::set<std::string> missing;
    // Returned by every successful run, whichever program was named.
    std::string output;
};

class Registration : public ::testing::Test {
  protected:
    void SetUp() override {
        program.executable_path = std::string("/usr/lib/ormentaplan/ormentaplan-desktop");
        program.appimage = "/opt/Ormentaplan.AppImage";
        program.product_name = "Ormentaplan";
        // All three folders lie inside dir, so nothing reaches the real user's settings. They are
        // not created here, which lets tests assert that "data" never appeared.
        variables = {{"HOME", (dir / "home").string()},
                     {"XDG_DATA_HOME", (dir / "data").string()},
                     {"XDG_CONFIG_HOME", (dir / "config").string()}};
        log::set_sink([this](log::Level level, std::string_view message) {
            if (level == log::Level::Error) diagnostics.emplace_back(message);
        });
    }
    // The sink holds a pointer to this fixture and must be gone before the fixture is destroyed,
    // or a later log call would use a dead object.
    void TearDown() override { log::set_sink({}); }

    // The lookup owns a copy of variables, so a test that changes the map has to call env() again.
    // A name that is not in the map gives nullopt, like an unset variable.
    xdg::Getenv env() const {
        return [vars = variables](const char* name) -> std::optional<std::string> {
            const auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }
    fs::path entry_path() const { return dir / "data" / "applications" / handler; }
    fs::path list_path() const { return dir / "config" / "mimeapps.list"; }
    std::string applications() const { return (dir / "data" / "applications").string(); }
    // The order counts, as it is compared with tools.calls: the index is updated first, then the
    // association is set.
    std::vector<std::string> both_tools() const {
        return {"update-desktop-database " + applications(),
                std::string("xdg-mime default ") + handler + " x-scheme-handler/ormentaplan"};
    }

    test::TempDir dir;
    ProgramIdentity program;
    std::map<std::string, std::string> variables;
    RecordingTools tools;
    std::vector<std::string> diagnostics;
};

TEST_F(Registration, UpdatesTheHandlerEntryByTheRegistrationRules) {
    // The scheme is already listed, so the old Exec path is the sole cause of the rewrite.
    // Name=Mine must survive, and both MimeType and Exec end up last in the section.
    const std::string with_exec_differing =
        "[Desktop Entry]\nType=Application\nMimeType=x-scheme-handler/ormentaplan;\n"
        "Exec=/old/path %u\nName=Mine\n";
    // A rewrite removes MimeType and Exec and appends them, with the scheme put first in the list
    // if it was absent: "text/plain;image/png" becomes
    // "x-scheme-handler/ormentaplan;text/plain;image/png". An unparsable file is replaced by a
    // fresh entry, but an empty one or one without the Desktop Entry section is left alone. In the
    // row with Exec in single quotes the value equals the launch line once read back, so nothing
    // changes. The fresh entry has the same text without those quotes and is still rewritten, with
    // its last keys reordered.
    const struct {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        std::optional<std::string> after;   // nullopt: left byte for byte
    } cases[] = {
        {"no file", std::nullopt, fresh_entry},
        {"unparsable", "this is not a key file\n", fresh_entry},
        {"empty", "", std::nullopt},
        {"no Desktop Entry section", "[Other]\nExec=x\n", std::nullopt},
        {"MIME type absent, list kept after it",
         "# mine\n[Desktop Entry]\nType=Application\nMimeType=text/plain;image/png\n"
         "Exec=" +
             std::string(launch) + "\nName=N\n",
         "# mine\n[Desktop Entry]\nType=Application\nName=N\n"
         "MimeType=x-scheme-handler/ormentaplan;text/plain;image/png\n"
         "Exec=\"/opt/Ormentaplan.AppImage\" %u\n"},
        {"no MimeType at all", "[Desktop Entry]\nExec=" + std::string(launch) + "\n",
         "[Desktop Entry]\nMimeType=x-scheme-handler/ormentaplan;\n"
         "Exec=\"/opt/Ormentaplan.AppImage\" %u\n"},
        {"only Exec differs", with_exec_differing,
         "[Desktop Entry]\nType=Application\nName=Mine\n"
         "MimeType=x-scheme-handler/ormentaplan;\nExec=\"/opt/Ormentaplan.AppImage\" %u\n"},
        {"MIME type listed and Exec equal (as read back)",
         "[Desktop Entry]\nMimeType=a/b;x-scheme-handler/ormentaplan;\n"
         "Exec='\"/opt/Ormentaplan.AppImage\" %u'\n",
         std::nullopt},
        {"listed under a prefix only",
         "[Desktop Entry]\nMimeType=x-scheme-handler/ormentaplan2\nExec=x\n",
         "[Desktop Entry]\n"
         "MimeType=x-scheme-handler/ormentaplan;x-scheme-handler/ormentaplan2\n"
         "Exec=\"/opt/Ormentaplan.AppImage\" %u\n"},
        {"second register on the file the first wrote", fresh_entry,
         "[Desktop Entry]\nType=Application\nName=Ormentaplan\nTerminal=false\nNoDisplay=true\n"
         "MimeType=x-scheme-handler/ormentaplan\nExec=\"/opt/Ormentaplan.AppImage\" %u\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without the folder, so the "no file" row also proves that
        // register_scheme creates the missing parents.
        fs::remove_all(dir / "data");
        tools.calls.clear();
        if (c.before) {
            fs::create_directories(entry_path().parent_path());
            write_file(entry_path(), *c.before);
        }
        const Status done = register_scheme("ormentaplan", program, tools, env());
        ASSERT_TRUE(done) << done.error();
        // When after is nullopt the expected text falls back to before, which is how "left as it
        // was" is checked.
        EXPECT_EQ(read_file(entry_path()), c.after.value_or(c.before.value_or("")));
        EXPECT_EQ(tools.calls, both_tools()) << "both tools run whether or not the file changed";
    }
}

TEST_F(Registration, NamesTheEntryAfterTheExecutableWithoutABundle) {
    // With no AppImage the Exec line uses the executable path, and with an empty product name the
    // Name key takes the entry's file name. That file name comes from the executable, so
    // entry_path() is the same as with a bundle.
    program.appimage.reset();
    program.product_name.clear();
    ASSERT_TRUE(register_scheme("ormentaplan", program, tools, env()));
    EXPECT_EQ(read_file(entry_path()),
              "[Desktop Entry]\nType=Application\nName=ormentaplan-desktop-handler.desktop\n"
              "Exec=\"/usr/lib/ormentaplan/ormentaplan-desktop\" %u\nTerminal=false\n"
              "MimeType=x-scheme-handler/ormentaplan\nNoDisplay=true\n");
}

TEST_F(Registration, AMissingIndexToolFailsAfterTheEntryAndSkipsTheAssociation) {
    tools.missing = {"update-desktop-database"};
    const Status done = register_scheme("ormentaplan", program, tools, env());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Failed to execute child process (No such file)");
    // The entry is written before the tools run and is not rolled back when one of them fails.
    EXPECT_EQ(read_file(entry_path()), fresh_entry);
    EXPECT_EQ(tools.calls, std::vector<std::string>{both_tools()[0]});
    EXPECT_EQ(diagnostics,
              std::vector<std::string>{"Failed to run OS command `update-desktop-database`: "
                                       "Failed to execute child process (No such file)"});

    // Now the index tool works and the later one fails, so both calls are recorded. The entry from
    // the first half is still on disk, which does not matter here.
    tools.missing = {"xdg-mime"};
    tools.calls.clear();
    diagnostics.clear();
    EXPECT_FALSE(register_scheme("ormentaplan", program, tools, env()));
    EXPECT_EQ(tools.calls, both_tools());
    ASSERT_EQ(diagnostics.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the tool's own
    // message follows the prefix.
    EXPECT_EQ(diagnostics[0].rfind("Failed to run OS command `xdg-mime`: ", 0), 0u);
}

TEST_F(Registration, FailsWithoutTheUsersFoldersOrWithAFolderInTheWay) {
    // Relative XDG values are not accepted, and without HOME there is nothing to fall back on, so
    // neither folder can be found.
    variables = {{"XDG_DATA_HOME", "relative/data"}, {"XDG_CONFIG_HOME", "relative"}};
    const Status no_data = register_scheme("ormentaplan", program, tools, env());
    ASSERT_FALSE(no_data);
    EXPECT_EQ(no_data.error(), "unknown path");
    const Status no_config = unregister_scheme("ormentaplan", program, env());
    ASSERT_FALSE(no_config);
    EXPECT_EQ(no_config.error(), "unknown path");

    // Without XDG variables the folders are under the home directory.
    variables = {{"HOME", (dir / "home").string()}};
    ASSERT_TRUE(register_scheme("ormentaplan", program, tools, env()));
    EXPECT_TRUE(fs::exists(dir / "home" / ".local/share/applications" / handler));

    // XDG_DATA_HOME now names a regular file, so no applications folder can be made below it.
    variables["XDG_DATA_HOME"] = (dir / "file").string();
    write_file(dir / "file", "not a folder");
    const Status blocked = register_scheme("ormentaplan", program, tools, env());
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().empty());
    // The two calls are those of the successful registration under HOME above; calls was not
    // cleared, so a third would mean that a tool ran after the failure.
    EXPECT_EQ(tools.calls.size(), 2u) << "no tool runs after a failed write";

    // executable_path is itself a result that can hold an error. That error is passed on unchanged
    // even though an AppImage path is set, and it wins over the blocked data folder, so it is
    // looked at before anything is written.
    program.executable_path = fail("No such file or directory");
    const Status no_exe = register_scheme("ormentaplan", program, tools, env());
    ASSERT_FALSE(no_exe);
    EXPECT_EQ(no_exe.error(), "No such file or directory");
}

TEST_F(Registration, RefusesAProtocolThatIsNotAUrlSchemeAndTouchesNothing) {
    // The list holds a default for the real scheme, so an unregister that went ahead by mistake
    // would have something to change.
    fs::create_directories(dir / "config");
    write_file(list_path(), "[Default Applications]\nx-scheme-handler/ormentaplan=x.desktop\n");
    // Each value would do harm if copied as it is: a line feed would add a second key to the
    // entry, a semicolon a second MIME type, and "../" is path syntax. A URL scheme starts with a
    // letter, which rules out the empty string and "-q", and it cannot contain a space.
    for (const char* protocol :
         {"", "ormentaplan\nExec=evil", "ormentaplan;text/html", "../../escape", "-q", "x y"}) {
        SCOPED_TRACE(protocol);
        const Status reg = register_scheme(protocol, program, tools, env());
        ASSERT_FALSE(reg);
        EXPECT_NE(reg.error().find("invalid URL scheme"), std::string::npos);
        EXPECT_FALSE(unregister_scheme(protocol, program, env()));
        // This tests the result, not the boolean inside it: a bad scheme has to be an error, and a
        // successful answer of "not registered" would fail here.
        EXPECT_FALSE(is_registered(protocol, program, tools));
    }
    EXPECT_TRUE(tools.calls.empty());
    EXPECT_FALSE(fs::exists(dir / "data"));
    EXPECT_EQ(read_file(list_path()),
              "[Default Applications]\nx-scheme-handler/ormentaplan=x.desktop\n");
}

// An Exec line the desktop cannot launch is never written, nor reported as registered.
TEST_F(Registration, RefusesALaunchPathTheDesktopCannotLaunch) {
    // The first path is split into two literals because a hex escape takes in all the hex digits
    // after it: "\x1b" followed directly by "e" would be read as one larger number. The first
    // three rows keep a plain executable path, so the refusal must come from the AppImage path;
    // the last has no AppImage, so the executable path is the one judged.
    const struct {
        const char* name;
        std::optional<std::string> appimage;
        std::string executable;
    } cases[] = {
        {"escape in the AppImage path",
         "/opt/Orm\x1b"
         "entaplan.AppImage",
         "/usr/bin/ormentaplan"},
        {"line feed in the AppImage path", "/opt/Orm\nExec=x.AppImage", "/usr/bin/ormentaplan"},
        {"not UTF-8", "/opt/Orm\xff.AppImage", "/usr/bin/ormentaplan"},
        {"delete in the executable path", std::nullopt, "/usr/bin/orm\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program.appimage = c.appimage;
        program.executable_path = c.executable;
        const Status reg = register_scheme("ormentaplan", program, tools, env());
        ASSERT_FALSE(reg);
        EXPECT_EQ(reg.error(), unlaunchable_path_message);
    }
    EXPECT_TRUE(tools.calls.empty());
    // No folder was created in any row, so the path is checked before the entry is written.
    EXPECT_FALSE(fs::exists(dir / "data"));
    // Any other text, non-ASCII included, is launchable.
    program.appimage = "/opt/\xc3\x96rmentaplan \"x\".AppImage";
    EXPECT_TRUE(register_scheme("ormentaplan", program, tools, env()));
}

TEST_F(Registration, IsRegisteredLooksForTheHandlerNameInTheQueryOutput) {
    // The handler name may stand anywhere in the output: after a folder, before other text, or
    // behind bytes that are not UTF-8. Empty output is a valid answer and means not registered.
    const struct {
        std::string output;
        bool registered;
    } cases[] = {
        {std::string(handler) + "\n", true},
        {std::string("/home/u/.local/share/applications/") + handler + " (default)\n", true},
        {"other-handler.desktop\n", false},
        {"", false},
        {std::string("\xff\xfe") + handler, true},
    };
    for (const auto& c : cases) {
        tools.output = c.output;
        const auto answer = is_registered("ormentaplan", program, tools);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, c.registered) << c.output;
    }
    // The query is run with capture on, unlike the two calls made when registering, whose recorded
    // lines have no "(captured)" suffix.
    EXPECT_EQ(tools.calls.back(), "xdg-mime query default x-scheme-handler/ormentaplan (captured)");

    tools.missing = {"xdg-mime"};
    // A tool that cannot be started gives an error and a log line, so callers can tell "not
    // registered" from "could not ask".
    const auto failed = is_registered("ormentaplan", program, tools);
    ASSERT_FALSE(failed);
    EXPECT_EQ(diagnostics.back(),
              "Failed to run OS command `xdg-mime`: " + std::string(failed.error()));
}

TEST_F(Registration, UnregisterDropsOnlyOurOwnDefaultAndKeepsTheRestOfTheList) {
    // Everything here must come through unchanged, including the comments and the blank line. The
    // line under Added Associations names our handler too, but only the Default Applications
    // section is edited.
    const std::string others =
        "# managed by hand\n"
        "[Added Associations]\n"
        "x-scheme-handler/ormentaplan=ormentaplan-desktop-handler.desktop;\n"
        "\n"
        "[Default Applications]\n"
        "text/html=firefox.desktop\n"
        "; our line follows\n";
    // The default is dropped when its value is exactly our handler, so "handler;other.desktop"
    // stays. When the key is repeated the first value decides and all its lines go: ours followed
    // by other.desktop leaves just "a=b".
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"ours", others + "x-scheme-handler/ormentaplan=" + handler + "\nimage/png=eog.desktop\n",
         others + "image/png=eog.desktop\n"},
        {"another handler's", others + "x-scheme-handler/ormentaplan=other.desktop\n",
         others + "x-scheme-handler/ormentaplan=other.desktop\n"},
        {"ours but listed with others",
         "[Default Applications]\nx-scheme-handler/ormentaplan=" + std::string(handler) +
             ";other.desktop\n",
         "[Default Applications]\nx-scheme-handler/ormentaplan=" + std::string(handler) +
             ";other.desktop\n"},
        {"repeated, ours first",
         "[Default Applications]\nx-scheme-handler/ormentaplan=" + std::string(handler) +
             "\nx-scheme-handler/ormentaplan=other.desktop\na=b\n",
         "[Default Applications]\na=b\n"},
        {"no section", "[Added Associations]\nk=v\n", "[Added Associations]\nk=v\n"},
        {"empty", "", ""},
    };
    fs::create_directories(dir / "config");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(list_path(), c.before);
        const Status done = unregister_scheme("ormentaplan", program, env());
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(read_file(list_path()), c.after);
    }
    EXPECT_FALSE(fs::exists(dir / "data")) << "the handler entry stays as it is";
}

TEST_F(Registration, UnregisterReportsAListItCannotReadAndFollowsALinkedList) {
    fs::create_directories(dir / "config");
    // With no list to edit the call fails, and it must not leave an empty file behind.
    const Status missing = unregister_scheme("ormentaplan", program, env());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(list_path()));

    write_file(list_path(), "[Default Applications]\nbroken line\n");
    const Status unparsable = unregister_scheme("ormentaplan", program, env());
    ASSERT_FALSE(unparsable);
    EXPECT_NE(unparsable.error().find("line 2"), std::string::npos);
    EXPECT_EQ(read_file(list_path()), "[Default Applications]\nbroken line\n");

    // Dotfiles kept in a repository: the link stays, its target changes.
    fs::remove(list_path());
    fs::create_directories(dir / "dotfiles");
    write_file(dir / "dotfiles" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/ormentaplan=" + std::string(handler) +
                   "\n# end\n");
    // A relative target is resolved from the folder that holds the link, so "../dotfiles" leads
    // from config to the folder made above.
    fs::create_symlink("../dotfiles/mimeapps.list", list_path());
    ASSERT_TRUE(unregister_scheme("ormentaplan", program, env()));
    // Renaming a new file over the link would turn it into a regular file and leave the target
    // with its old text; this check and the next one rule that out.
    EXPECT_TRUE(fs::is_symlink(list_path()));
    EXPECT_EQ(read_file(dir / "dotfiles" / "mimeapps.list"), "[Default Applications]\n# end\n");
}

}  // namespace
}  // namespace orm::deep_link
