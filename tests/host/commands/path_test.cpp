// SPDX-License-Identifier: Apache-2.0
// The path family: text rules as tables, the commands with their error texts, and directory
// resolution against a fake environment with a user-dirs.dirs fixture.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/commands/core/base_directory.hpp"
#include "host/commands/core/path_commands.hpp"
#include "host/commands/core/path_rules.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::paths {
namespace {

// Normalizing works on the text alone. A ".." cancels the name before it: in "a/../.." the first
// cancels a, and the second has nothing left to cancel and stays. At the root there is nothing
// above, so "/../a" is "/a". An empty result becomes ".", and with a trailing slash "./". A "~" is
// an ordinary name.
TEST(PathRules, NormalizeResolvesDotsAndKeepsATrailingSlash) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "."},
        {".", "."},
        {"./", "./"},
        {"..", ".."},
        {"../", "../"},
        {"/", "/"},
        {"//", "/"},
        {"///a//b/", "/a/b/"},
        {"a/b/../c", "a/c"},
        {"a/./b/.", "a/b"},
        {"a/../..", ".."},
        {"../../a", "../../a"},
        {"/../a", "/a"},
        {"/a/b/../../..", "/"},
        {"a//b/", "a/b/"},
        {"./a/", "a/"},
        {"a/..", "."},
        {"a/../", "./"},
        {"..a/.b/c..", "..a/.b/c.."},
        {"~/x/../y", "~/y"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(normalize(path), expected) << path;
}

// The parts are strung together with slashes and then normalized: "a" and "../.." become "a/../.."
// and so "..". A leading slash in a later part is just a separator, so "a" and "/b" give "a/b",
// where push and resolve would start again at "/b".
TEST(PathRules, JoinSkipsEmptyPartsAndNeverRestartsAtAnAbsolutePart) {
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{}, "."},
        {{""}, "."},
        {{"", ""}, "."},
        {{"a", "b"}, "a/b"},
        {{"a", "/b"}, "a/b"},
        {{"/a/", "b/"}, "/a/b/"},
        {{"a", "", "b"}, "a/b"},
        {{"a", "../.."}, ".."},
        {{"/", "..", "x"}, "/x"},
        {{".", "."}, "."},
        {{"a/", "/"}, "a/"},
    };
    for (const auto& [parts, expected] : cases) {
        EXPECT_EQ(join(parts), expected) << testing::PrintToString(parts);
    }
}

// Parts are taken from the right until one is absolute: for "/x", "y", "/z", "w" the walk ends at
// "/z", and "/x" and "y" play no part. The current directory is used if none is absolute. Unlike
// normalize, the result drops a trailing slash, except for the root itself.
TEST(PathRules, ResolveWorksRightToLeftOntoTheCurrentDirectory) {
    int asked = 0;
    // Counts its calls, so the test can tell whether the current directory was asked for without
    // need.
    const auto cwd = [&]() -> Result<std::string> {
        ++asked;
        return std::string("/tmp");
    };
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{}, "/tmp"},
        {{"a"}, "/tmp/a"},
        {{"/x", "y", "/z", "w"}, "/z/w"},
        {{"a", "../.."}, "/"},
        {{"", "/a/b/"}, "/a/b"},
        {{"/a/b/../../../"}, "/"},
        {{"/"}, "/"},
        {{"a/", "./b/"}, "/tmp/a/b"},
    };
    for (const auto& [parts, expected] : cases) {
        auto resolved = resolve(parts, cwd);
        ASSERT_TRUE(resolved) << resolved.error();
        EXPECT_EQ(*resolved, expected) << testing::PrintToString(parts);
    }
    // The four are the empty list, "a", "a" with "../..", and "a/" with "./b/".
    EXPECT_EQ(asked, 4);  // only where no part was absolute

    const auto broken = []() -> Result<std::string> { return fail("No such file or directory"); };
    // A failing current directory passes its error on unchanged, but it does no harm when an
    // absolute part makes it unnecessary.
    EXPECT_EQ(resolve(std::vector<std::string>{"a"}, broken).error(), "No such file or directory");
    EXPECT_EQ(resolve(std::vector<std::string>{"/a"}, broken).value(), "/a");
}

// nullptr stands for the error.
struct SplitCase {
    const char* path;
    // An empty string is a successful answer and differs from nullptr: the parent of the bare name
    // "a.tar.gz" is "", while "/" and the empty path have no parent.
    const char* dirname;
    const char* basename;
    // Here too "" is an answer: "file." ends in a dot and has an empty extension. A name without a
    // dot, or with just a leading one such as ".bashrc", has none.
    const char* extname;
};

// The path is split into components first, so doubled slashes, a trailing slash and inner dots
// vanish. A leading "." counts as a component, which makes it the parent in "./a". A ".." is not
// resolved: "a/.." has the parent "a" and no basename.
TEST(PathRules, DirnameBasenameAndExtnameByComponents) {
    const std::vector<SplitCase> cases = {
        {"/path/to/file.html", "/path/to", "file.html", "html"},
        {"a.tar.gz", "", "a.tar.gz", "gz"},
        {"/a", "/", "a", nullptr},
        {"a/b/", "a", "b", nullptr},
        {"a//b//c", "a/b", "c", nullptr},
        {"a/./b/.", "a", "b", nullptr},
        {"./a", ".", "a", nullptr},
        {"a/..", "a", nullptr, nullptr},
        {"..", "", nullptr, nullptr},
        {".", "", nullptr, nullptr},
        {"./", "", nullptr, nullptr},
        {".bashrc", "", ".bashrc", nullptr},
        {"dir/.hidden.txt", "dir", ".hidden.txt", "txt"},
        {"file.", "", "file.", ""},
        {"..a", "", "..a", "a"},
        {"/", nullptr, nullptr, nullptr},
        {"//", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    // Compares one answer with its column, where nullptr asks for the error message. A failed
    // ASSERT leaves just this lambda, so the other columns and rows are still checked.
    const auto check = [](const char* what, const char* path, const Result<std::string>& got,
                          const char* expected, std::string_view message) {
        if (expected == nullptr) {
            ASSERT_FALSE(got) << what << "(" << path << ") gave " << got.value();
            EXPECT_EQ(got.error(), message) << what << "(" << path << ")";
        } else {
            ASSERT_TRUE(got) << what << "(" << path << "): " << got.error();
            EXPECT_EQ(*got, expected) << what << "(" << path << ")";
        }
    };
    for (const SplitCase& c : cases) {
        check("dirname", c.path, dirname(c.path), c.dirname, "path does not have a parent");
        check("basename", c.path, basename(c.path), c.basename, "path does not have a basename");
        check("extname", c.path, extname(c.path), c.extname, "path does not have an extension");
    }
}

// The suffix is plain text and not an extension: "txt" taken from "file.txt" leaves the dot. It is
// matched against the last component, so a trailing slash does not get in the way.
TEST(PathRules, BasenameStripsTheGivenSuffixOnlyWhenPresent) {
    EXPECT_EQ(basename("/a/file.txt", ".txt").value(), "file");
    EXPECT_EQ(basename("/a/file.txt", "txt").value(), "file.");
    EXPECT_EQ(basename("/a/file.txt", ".md").value(), "file.txt");
    EXPECT_EQ(basename("/a/file.txt", "").value(), "file.txt");
    EXPECT_EQ(basename("/a/file.txt/", ".txt").value(), "file");
    EXPECT_FALSE(basename("/", ""));
}

// Pushing an absolute path replaces the base, and pushing an empty one leaves it without an added
// slash. "~/a" counts as relative, because "~" is not expanded.
TEST(PathRules, IsAbsoluteAndPush) {
    EXPECT_TRUE(is_absolute("/"));
    EXPECT_TRUE(is_absolute("//x"));
    EXPECT_FALSE(is_absolute(""));
    EXPECT_FALSE(is_absolute("./a"));
    EXPECT_FALSE(is_absolute("~/a"));
    EXPECT_EQ(push("/base", "a/b"), "/base/a/b");
    EXPECT_EQ(push("/base/", "a"), "/base/a");
    EXPECT_EQ(push("/base", "/abs"), "/abs");
    EXPECT_EQ(push("/base", ""), "/base");
}

// A fake process: a home, some XDG variables, and a config folder holding user-dirs.dirs.
class DirectoriesTest : public testing::Test {
  protected:
    // The values are picked to take different branches: some variables are set, one is not usable,
    // and others such as XDG_DATA_HOME are absent, so that the defaults under the home directory
    // apply.
    void SetUp() override {
        vars["HOME"] = "/home/ada";
        vars["XDG_CONFIG_HOME"] = (dir / "config").string();
        vars["XDG_CACHE_HOME"] = "relative/cache";  // not absolute: ignored
        vars["TMPDIR"] = "/var/tmp";
        vars["XDG_RUNTIME_DIR"] = "/run/user/1000";
        // The entries differ in form on purpose. The escapes in the download line are undone,
        // giving My "Downloads" with its space and quotes. The templates line has blanks around
        // the equals sign and a trailing slash, and is still accepted.
        test::write_file(dir / "config" / "user-dirs.dirs", R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_DOWNLOAD_DIR="$HOME/My\ \"Downloads\""
  XDG_TEMPLATES_DIR = "$HOME/Templates/"
XDG_PUBLICSHARE_DIR="Public"
XDG_DOCUMENTS_DIR="/srv/docs"
XDG_MUSIC_DIR="$HOME"
XDG_VIDEOS_DIR=$HOME/Videos
# XDG_PICTURES_DIR="$HOME/Pictures"
)");
        // Looks the variable up at each call, so a test can change vars after SetUp and the next
        // resolution sees it. A missing key acts as an unset variable.
        environment.env = [this](const char* name) -> std::optional<std::string> {
            const auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
        // The identifier names the application's own folders, while the product name is used for
        // the resource folder.
        environment.identifier = "com.ormentaplan.desktop";
        environment.product_name = "Ormentaplan";
        // The executable lies in usr/bin below the mount folder, so resources are expected in
        // usr/lib beside it.
        environment.executable = "/tmp/.mount_Orm123/usr/bin/ormentaplan-desktop";
        environment.appdir = "/tmp/.mount_Orm123";
        // Relative paths given to the resolve command start here, as in "/work/b" for "a" and
        // "../b".
        environment.current_dir = []() -> Result<std::string> { return std::string("/work"); };
    }

    // Folds the path or its error into one string, so a table can hold both kinds of outcome in
    // one column.
    std::string resolved(BaseDirectory directory) {
        auto path = resolve_directory(directory, environment);
        return path ? *path : "error: " + path.error();
    }

    test::TempDir dir;
    // An absent key and an empty value are different states, and the tests use both.
    std::map<std::string, std::string> vars;
    PathEnvironment environment;
};

// The numbers are what pages send, so this table pins them to their directories. The cache falls
// back to ".cache" in the home directory because the variable holds a relative path. The
// application folders append the identifier to a base: 14 and 15 use the data directory, 16 the
// cache, and 17 adds "logs" to the folder of 14 and 15.
TEST_F(DirectoriesTest, EveryDirectoryNumber) {
    const std::string unknown = "error: unknown path";
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "/home/ada"},  // XDG_MUSIC_DIR="$HOME"
        {2, "/home/ada/.cache"},
        {3, (dir / "config").string()},
        {4, "/home/ada/.local/share"},
        {5, "/home/ada/.local/share"},
        {6, "/srv/docs"},
        {7, "/home/ada/My \"Downloads\""},
        {8, unknown},   // commented out
        {9, unknown},   // not $HOME-relative nor absolute
        {10, unknown},  // not quoted
        {11, "/tmp/.mount_Orm123/usr/lib/Ormentaplan"},
        {12, "/var/tmp"},
        {13, (dir / "config" / "com.ormentaplan.desktop").string()},
        {14, "/home/ada/.local/share/com.ormentaplan.desktop"},
        {15, "/home/ada/.local/share/com.ormentaplan.desktop"},
        {16, "/home/ada/.cache/com.ormentaplan.desktop"},
        {17, "/home/ada/.local/share/com.ormentaplan.desktop/logs"},
        {18, "/home/ada/Desktop"},
        {19, "/home/ada/.local/bin"},
        {20, "/home/ada/.local/share/fonts"},
        {21, "/home/ada"},
        {22, "/run/user/1000"},
        {23, "/home/ada/Templates"},
    };
    for (const auto& [number, expected] : cases) {
        // Goes through the JSON reader rather than casting to the enum, so the mapping from number
        // to directory is tested too.
        auto directory =
            base_directory_from_json(json::Node(json::Value(static_cast<unsigned>(number))));
        ASSERT_TRUE(directory) << number;
        EXPECT_EQ(resolved(*directory), expected) << "directory " << number;
    }
}

// The steps build on each other: a variable set or erased here stays that way for the lines after
// it.
TEST_F(DirectoriesTest, OverridesAndMissingPieces) {
    vars["XDG_DATA_HOME"] = "/data";
    vars["XDG_BIN_HOME"] = "/opt/bin";
    // An empty TMPDIR counts as unset, which leads to "/tmp".
    vars["TMPDIR"] = "";
    // The log folder follows XDG_DATA_HOME, because it is built on the data directory.
    EXPECT_EQ(resolved(BaseDirectory::AppLog), "/data/com.ormentaplan.desktop/logs");
    EXPECT_EQ(resolved(BaseDirectory::Font), "/data/fonts");
    EXPECT_EQ(resolved(BaseDirectory::Executable), "/opt/bin");
    EXPECT_EQ(resolved(BaseDirectory::Temp), "/tmp");

    // The runtime directory has no default to fall back on.
    vars.erase("XDG_RUNTIME_DIR");
    EXPECT_EQ(resolved(BaseDirectory::Runtime), "error: unknown path");

    // Without a home only absolute settings are left.
    vars.erase("HOME");
    EXPECT_EQ(resolved(BaseDirectory::Home), "error: unknown path");
    EXPECT_EQ(resolved(BaseDirectory::Cache), "error: unknown path");
    // The desktop entry starts with $HOME and cannot be expanded now, while the absolute entry for
    // documents and the XDG_DATA_HOME set above still work.
    EXPECT_EQ(resolved(BaseDirectory::Desktop), "error: unknown path");
    EXPECT_EQ(resolved(BaseDirectory::Document), "/srv/docs");
    EXPECT_EQ(resolved(BaseDirectory::Data), "/data");

    // No user-dirs.dirs at all.
    vars["HOME"] = "/home/ada";
    // user-dirs.dirs is looked for in the configuration directory, and nothing was written to this
    // one. The home is back, so the missing file is the sole reason for the error.
    vars["XDG_CONFIG_HOME"] = (dir / "elsewhere").string();
    EXPECT_EQ(resolved(BaseDirectory::Desktop), "error: unknown path");
}

// An executable in usr/bin decides first: its usr/lib is used even when an appdir is given.
// Otherwise the appdir's usr/lib is taken, with or without a trailing slash, and failing that the
// executable's own folder. Without an executable the lookup fails, even with an appdir.
TEST_F(DirectoriesTest, ResourceDirectoryFollowsWhereTheProgramRuns) {
    struct Case {
        std::optional<std::string> executable;
        std::optional<std::string> appdir;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/ormentaplan-desktop", std::nullopt, "/usr/lib/Ormentaplan"},
        {"/opt/o/usr/bin/ormentaplan-desktop", "/ignored", "/opt/o/usr/lib/Ormentaplan"},
        {"/home/ada/build/ormentaplan-desktop", "/tmp/.mount_x/",
         "/tmp/.mount_x/usr/lib/Ormentaplan"},
        {"/home/ada/build/ormentaplan-desktop", std::nullopt, "/home/ada/build"},
        {std::nullopt, "/tmp/.mount_x", "error: unknown path"},
    };
    for (const Case& c : cases) {
        // Both fields are set for each row, so no value from SetUp or from the row before is left
        // over.
        environment.executable = c.executable;
        environment.appdir = c.appdir;
        EXPECT_EQ(resolved(BaseDirectory::Resource), c.expected) << c.executable.value_or("-");
    }
}

// The accepted values are quoted and start with "$HOME" or a slash. "$HOMEX/c" must not pass as
// the home directory followed by X, "~" is not expanded, and an entry with an empty name is
// dropped. The carriage return and the missing final newline do no harm.
TEST(UserDirs, ParsesOnlyTheTwoQuotedForms) {
    const auto entries = parse_user_dirs(
        "XDG_A_DIR=\"$HOME/a\"\r\n"
        "XDG_B_DIR=\"/abs/b/\"\n"
        "XDG_C_DIR=\"$HOMEX/c\"\n"
        "XDG_D_DIR=\"~/d\"\n"
        "XDG__DIR=\"/empty-name\"\n"
        "OTHER=\"/x\"\n"
        "XDG_A_DIR=\"$HOME/a2\"\n"
        "XDG_E_DIR=\"$HOME/with\\\\backslash\"",
        "/h");
    // The keys are the names without XDG_ and _DIR. A was given twice and the later value won, B
    // lost its trailing slash, and the escaped backslash in E became a single one.
    const std::map<std::string, std::string, std::less<>> expected = {
        {"A", "/h/a2"}, {"B", "/abs/b"}, {"E", "/h/with\\backslash"}};
    EXPECT_EQ(entries, expected);
    // Without a home, entries that need it are left out, and the absolute ones remain.
    EXPECT_EQ(parse_user_dirs("XDG_A_DIR=\"$HOME/a\"\nXDG_B_DIR=\"/b\"", std::nullopt),
              (std::map<std::string, std::string, std::less<>>{{"B", "/b"}}));
}

// The commands as pages call them.
class PathCommandsTest : public DirectoriesTest {
  protected:
    // The result has two levels: the outer one is empty if the command is not part of this family,
    // and the inner one holds an answer or an error. Answers are dumped as JSON, so a string comes
    // back in quotes, whereas an error is plain text behind its prefix.
    std::string run(std::string_view command, std::string_view body) {
        auto doc = json::Document::parse(body);
        EXPECT_TRUE(doc) << body;
        auto result = run_path_command(commands::CommandArgs(command, doc->root()), environment);
        if (!result) return "(no such command)";
        return *result ? (*result)->dump() : "error: " + result->error();
    }
};

// Uses the environment of DirectoriesTest. The rows tell apart a number out of range, a value of
// the wrong type, a missing key, and a valid number whose directory is unknown here.
TEST_F(PathCommandsTest, AnswersAndErrors) {
    struct Case {
        const char* command;
        const char* body;
        std::string answer;
    };
    // An optional argument may be null: resolve_directory then behaves as if no path had been
    // given. A required one may not, as the null path for is_absolute shows. "sep" is not handled
    // by this family, which differs from a command that fails.
    const std::vector<Case> cases = {
        {"resolve_directory", R"({"directory":14})",
         R"("/home/ada/.local/share/com.ormentaplan.desktop")"},
        {"resolve_directory", R"({"directory":16,"path":"sub/x.json"})",
         R"("/home/ada/.cache/com.ormentaplan.desktop/sub/x.json")"},
        {"resolve_directory", R"({"directory":21,"path":null})", R"("/home/ada")"},
        {"resolve_directory", R"({"directory":8})", "error: unknown path"},
        {"resolve_directory", "{}",
         "error: command resolve_directory missing required key directory"},
        {"resolve_directory", R"({"directory":0})",
         "error: invalid args `directory` for command `resolve_directory`: invalid value: integer "
         "`0`, expected a directory number from 1 to 23"},
        {"resolve_directory", R"({"directory":24})",
         "error: invalid args `directory` for command `resolve_directory`: invalid value: integer "
         "`24`, expected a directory number from 1 to 23"},
        {"resolve_directory", R"({"directory":"3"})",
         "error: invalid args `directory` for command `resolve_directory`: invalid type: string "
         "\"3\", expected u16"},
        {"resolve_directory", R"({"directory":3,"path":5})",
         "error: invalid args `path` for command `resolve_directory`: invalid type: integer `5`, "
         "expected a string"},
        {"resolve", R"({"paths":["a","../b"]})", R"("/work/b")"},
        {"resolve", R"({"paths":[]})", R"("/work")"},
        {"resolve", R"({"paths":"a"})",
         "error: invalid args `paths` for command `resolve`: invalid type: string \"a\", expected "
         "a sequence"},
        {"join", R"({"paths":["a","b/","../c"]})", R"("a/c")"},
        {"join", "{}", "error: command join missing required key paths"},
        {"normalize", R"({"path":"/a/./b/../c/"})", R"("/a/c/")"},
        {"dirname", R"({"path":"/a/b"})", R"("/a")"},
        {"dirname", R"({"path":"/"})", "error: path does not have a parent"},
        {"extname", R"({"path":"x.json"})", R"("json")"},
        {"extname", R"({"path":"README"})", "error: path does not have an extension"},
        {"basename", R"({"path":"/a/b.txt","ext":".txt"})", R"("b")"},
        {"basename", R"({"path":"/a/b.txt"})", R"("b.txt")"},
        {"basename", R"({"path":"/"})", "error: path does not have a basename"},
        {"basename", R"({"path":"/a","ext":1})",
         "error: invalid args `ext` for command `basename`: invalid type: integer `1`, expected "
         "a string"},
        {"is_absolute", R"({"path":"/x"})", "true"},
        {"is_absolute", R"({"path":"x"})", "false"},
        {"is_absolute", R"({"path":null})",
         "error: invalid args `path` for command `is_absolute`: invalid type: null, expected a "
         "string"},
        {"sep", "{}", "(no such command)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.command, c.body), c.answer) << c.command << " " << c.body;
}

}  // namespace
}  // namespace orm::paths
