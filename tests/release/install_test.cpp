// `cmake --install` of this build tree into a temporary prefix: the files a desktop and a
// software centre look for, accepted by their validators, and the menu entry taken as the handler
// of ormentaplan: links.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;

// The status is -1 when the wait gives no exit status, so a check against 0 fails for that case
// too.
struct CommandRun {
    int status;
    std::string out, err;
};

// Each call gets a numbered folder of its own under the logs folder (run-1, run-2 and so on), so
// one command's captured output never lands in another's. The counter is static and spans every
// test in the process. A child that is not done within 100 seconds is reported through the status
// and not by an exception here.
CommandRun run(const std::vector<std::string>& argv, const fs::path& logs, Environment env = {}) {
    static int runs = 0;
    const auto dir = logs / ("run-" + std::to_string(++runs));
    fs::create_directories(dir);
    auto full = current_environment();
    // The given variables are laid over the inherited ones. The child keeps PATH, and so finds the
    // tools, unless a caller overrides it.
    for (auto& [name, value] : env) full[name] = value;
    ChildProcess child(argv, full, dir);
    const auto status = child.wait(std::chrono::seconds(100));
    return {status.value_or(-1), child.stdout_text(), child.stderr_text()};
}

// The install runs once for the suite and the tests read the same tree. update-desktop-database in
// the last test writes its cache file into that tree, so the test that lists the exact set of
// files has to run before it, as it does in the order of declaration.
class InstalledFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = new TempDir;
        prefix = scratch->path() / "prefix";
        // The result is only stored here. SetUp turns it into a failure, which lets every test
        // show the installer's output.
        installed = run(
            {ORMENTAPLAN_CMAKE, "--install", ORMENTAPLAN_BINARY_DIR, "--prefix", prefix.string()},
            scratch->path());
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing goes looking for
    // files under a half-written prefix.
    void SetUp() override { ASSERT_EQ(installed.status, 0) << installed.out << installed.err; }

    // These are static because SetUpTestSuite fills them before any fixture object exists. The
    // suite owns the scratch folder and deletes it in TearDownTestSuite.
    static inline TempDir* scratch = nullptr;
    static inline fs::path prefix;
    static inline CommandRun installed;
    const std::string id = "com.ormentaplan.desktop";
};

TEST_F(InstalledFiles, InstallsTheProgramItsModuleEntryIconsAndMetainfoOnly) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix).string());
    }
    // The updater's module sits where the installed program looks for it.
    const std::string module =
        fs::path("bin/" ORMENTAPLAN_UPDATER_MODULE).lexically_normal().string();
    // Comparing whole sets makes a surplus file fail just as a missing one does. The module path
    // is normalised first because the set holds plain relative paths: a path like bin/../lib/m.so
    // has to read lib/m.so to match.
    EXPECT_EQ(files, (std::set<std::string>{
                         "bin/ormentaplan-desktop",
                         module,
                         "share/applications/" + id + ".desktop",
                         "share/icons/hicolor/32x32/apps/" + id + ".png",
                         "share/icons/hicolor/128x128/apps/" + id + ".png",
                         "share/icons/hicolor/256x256/apps/" + id + ".png",
                         "share/metainfo/" + id + ".metainfo.xml",
                     }));
    EXPECT_NE(fs::status(prefix / "bin/ormentaplan-desktop").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // Each icon is drawn at the size its folder names: PNG width and height at bytes 16..23.
    for (const auto& [size, edge] : {std::pair{"32x32", 32}, {"128x128", 128}, {"256x256", 256}}) {
        const auto png = read_file(prefix / "share/icons/hicolor" / size / "apps" / (id + ".png"));
        // The last read below is u32(20), which touches bytes 20 to 23, so 24 bytes are the least
        // that will do.
        ASSERT_GE(png.size(), 24u);
        // PNG stores its numbers with the high byte first. The cast to unsigned char prevents sign
        // extension: 128 is stored as 00 00 00 80, and where char is signed that last byte would
        // otherwise widen to ffffff80 and spoil the result.
        const auto u32 = [&png](std::size_t at) {
            return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
                   (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
                   (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
                   unsigned(static_cast<unsigned char>(png[at + 3]));
        };
        // The signature's first byte is not a letter, so the comparison starts at byte 1.
        EXPECT_EQ(png.substr(1, 3), "PNG") << size;
        EXPECT_EQ(u32(16), unsigned(edge)) << size;
        EXPECT_EQ(u32(20), unsigned(edge)) << size;
    }
    const auto metainfo = read_file(prefix / "share/metainfo" / (id + ".metainfo.xml"));
    // The closing quote is part of the search text, so a longer version that merely starts with
    // this one does not match.
    EXPECT_NE(metainfo.find("<release version=\"" ORMENTAPLAN_PROJECT_VERSION "\""),
              std::string::npos)
        << metainfo;
}

TEST_F(InstalledFiles, TheDesktopsValidatorsAcceptThem) {
    const auto entry = prefix / "share/applications" / (id + ".desktop");
    const auto desktop = run({"desktop-file-validate", entry.string()}, scratch->path());
    EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
    // The validator can print warnings or hints and still exit with 0, so the output has to be
    // empty as well.
    EXPECT_EQ(desktop.out + desktop.err, "");

    const auto metainfo = prefix / "share/metainfo" / (id + ".metainfo.xml");
    // Without network access the result does not depend on remote pages being reachable, and
    // strict mode makes warnings count as failures.
    const auto single = run({"appstreamcli", "validate", "--no-net", "--strict", metainfo.string()},
                            scratch->path());
    EXPECT_EQ(single.status, 0) << single.out << single.err;
    // The tree check also finds the launchable's desktop entry and the icon it names.
    const auto tree =
        run({"appstreamcli", "validate-tree", "--no-net", "--strict", prefix.string()},
            scratch->path());
    EXPECT_EQ(tree.status, 0) << tree.out << tree.err;
}

TEST_F(InstalledFiles, TheEntryBecomesTheHandlerOfOrmentaplanLinks) {
    const auto applications = prefix / "share/applications";
    // This builds the index from MIME types to desktop entries, so it has to come before the query
    // for the scheme's handler.
    ASSERT_EQ(run({"update-desktop-database", applications.string()}, scratch->path()).status, 0);
    // A user with no choices of their own, whose system data folder is the prefix.
    const auto user = scratch->path() / "user";
    fs::create_directories(user / "data");
    fs::create_directories(user / "config");
    // The prefix is the only system data folder the query gets, so an entry installed on the test
    // machine cannot answer in place of the one under test.
    const auto query =
        run({"xdg-mime", "query", "default", "x-scheme-handler/ormentaplan"}, scratch->path(),
            {{"XDG_DATA_DIRS", (prefix / "share").string()},
             {"XDG_DATA_HOME", (user / "data").string()},
             {"XDG_CONFIG_HOME", (user / "config").string()},
             {"XDG_CONFIG_DIRS", (user / "config").string()},
             {"XDG_CURRENT_DESKTOP", ""},
             {"HOME", user.string()}});
    EXPECT_EQ(query.status, 0) << query.err;
    // The tool ends its answer with a newline, which is part of the comparison.
    EXPECT_EQ(query.out, id + ".desktop\n");
}

}  // namespace
}  // namespace orm::test
