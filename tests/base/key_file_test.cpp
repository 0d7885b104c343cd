// SPDX-License-Identifier: Apache-2.0
#include "base/key_file.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace orm {
namespace {

namespace fs = std::filesystem;

// A parse error is recorded as a non-fatal failure and an empty KeyFile comes back, so the calling
// test runs on and its own expectations fail too. Comments are dropped here, since parse is called
// without Comments::Keep.
KeyFile parsed(std::string_view text) {
    auto file = KeyFile::parse(text);
    EXPECT_TRUE(file) << (file ? "" : file.error());
    return file ? *file : KeyFile{};
}

TEST(KeyFile, ReadsValuesByTheQuotingAndEscapingRules) {
    struct Case {
        const char* raw;  // the text after "k="
        // A std::string rather than a C string, because the `nul\0` case expects four bytes with a
        // zero at the end, which a plain pointer would cut to three.
        std::string value;
    };
    // Trimming comes before unescaping: plain spaces and tabs at the edges go, while `\s`,
    // `\x0020` and quoted spaces survive. `\x` needs four hex digits, so `\x00e9` becomes the two
    // UTF-8 bytes C3 A9, but `\x12` is too short and stays as written, as does the unknown `\q`.
    const Case cases[] = {
        {"\"/opt/Ormentaplan.AppImage\" %u", "/opt/Ormentaplan.AppImage %u"},
        {"   padded\t ", "padded"},
        {"'single quoted'", "single quoted"},
        {"\" keep spaces \"", " keep spaces "},
        {"mixed\"quoted part\" tail", "mixedquoted part tail"},
        {"\"esc \\\" inside\"", "esc \" inside"},
        {"back\\\\slash", "back\\slash"},
        {"tab\\there", "tab\there"},
        {"new\\nline\\r", "new\nline\r"},
        {"nul\\0", std::string("nul\0", 4)},
        {"semi\\;colon\\#\\=\\:", "semi\\;colon#=:"},  // "\;" stays a list item's own
        {"\\sspace\\s", " space "},
        {"uni\\x00e9\\x20ac", "uni\xC3\xA9\xE2\x82\xAC"},
        {"trailing\\x0020", "trailing "},
        {"it's", "it's"},  // an unmatched quote is a character
        {"x;y;", "x;y;"},  // no inline comments: ';' separates lists
        {"a # b", "a # b"},
        {"unknown\\q and \\", "unknown\\q and \\"},
        {"bad\\x12", "bad\\x12"},
        {"", ""},
        {"a=b=c", "a=b=c"},
    };
    for (const Case& c : cases) {
        const KeyFile file = parsed(std::string("[S]\nk=") + c.raw + "\n");
        // get answers an optional, so the case with nothing after `k=` must yield an empty string
        // and not nullopt: a key without a value still exists.
        EXPECT_EQ(file.get("S", "k"), c.value) << c.raw;
    }
}

TEST(KeyFile, KeepsSectionsKeysAndRepeatsInOrder) {
    // The text mixes CRLF and LF line ends, pads a key and a section name with spaces, and has no
    // line feed after its last line. None of that may show in the names and values checked below.
    const KeyFile file = parsed(
        "top=level\r\n"
        "# comment\n"
        "\n"
        "[Default Applications]\r\n"
        "  x-scheme-handler/ormentaplan = first.desktop\n"
        "; another comment\n"
        "x-scheme-handler/ormentaplan=second.desktop\n"
        "text/plain=editor.desktop\n"
        "[ Added Associations ]\n"
        "[Default Applications]\n"
        "x-scheme-handler/ormentaplan=third.desktop\n"
        "Name[de]=Ormentaplan");
    ASSERT_EQ(file.preamble().size(), 1u);
    // A key above the first header belongs to no section and lands in the preamble. Its value is
    // `level`, without the carriage return.
    EXPECT_EQ(file.preamble()[0], (KeyFile::Entry{"top", "level"}));
    // A repeated header opens a new section instead of being merged into the earlier one, so the
    // two `[Default Applications]` count separately and, with `[Added Associations]`, make three.
    ASSERT_EQ(file.sections().size(), 3u);
    EXPECT_EQ(file.sections()[0].name, "Default Applications");
    EXPECT_EQ(file.sections()[1].name, "Added Associations");
    EXPECT_TRUE(file.sections()[1].entries.empty());
    // Both values of the repeated key are kept in file order. `third.desktop` is absent because it
    // stands under the second header of that name.
    const std::vector<KeyFile::Entry> first = {{"x-scheme-handler/ormentaplan", "first.desktop"},
                                               {"x-scheme-handler/ormentaplan", "second.desktop"},
                                               {"text/plain", "editor.desktop"}};
    EXPECT_EQ(file.sections()[0].entries, first);
    // Of the three values stored for this key, get answers the one that comes first in the file.
    EXPECT_EQ(file.get("Default Applications", "x-scheme-handler/ormentaplan"), "first.desktop");
    // `Name[de]` stands under the second `[Default Applications]`, so the lookup has to go on past
    // the first section of that name when the key is not there.
    EXPECT_EQ(file.get("Default Applications", "Name[de]"), "Ormentaplan");
    EXPECT_EQ(file.get("Default Applications", "missing"), std::nullopt);
    EXPECT_EQ(file.get("Nope", "text/plain"), std::nullopt);
    EXPECT_TRUE(file.has_section("Added Associations"));
    // Section names are compared with case.
    EXPECT_FALSE(file.has_section("added associations"));
}

TEST(KeyFile, RejectsLinesItCannotRead) {
    // Line numbers in errors count from 1. The cases are a header without its bracket, a line that
    // is neither header, comment nor `key=value`, and text after the closing bracket. `[]` alone
    // is accepted, so in the last case the trailing `x` is what fails.
    struct Case {
        const char* text;
        const char* message_part;
    };
    const Case cases[] = {
        {"[Desktop Entry]\n[unclosed\n", "line 2"},
        {"[Desktop Entry]\nType=Application\njust words\n", "line 3"},
        {"[]x\n", "line 1"},
    };
    for (const Case& c : cases) {
        const auto file = KeyFile::parse(c.text);
        // Fatal on purpose: error() may be asked for only when the parse has failed.
        ASSERT_FALSE(file) << c.text;
        EXPECT_NE(file.error().find(c.message_part), std::string::npos) << file.error();
    }
}

TEST(KeyFile, WritesEverySectionWithOneEmptyLineBetween) {
    const KeyFile file =
        parsed("pre=1\n[A]\nk=v\nk=w\n\n\n[B]\n# gone\n[C]\nx = \"quoted\" rest \n");
    // The writer's own layout replaces the source's: three line feeds before `[B]` become one
    // empty line, the comment is gone, and `x = "quoted" rest ` is written as its decoded value
    // without spaces around the equals sign.
    EXPECT_EQ(file.to_string(), "pre=1\n\n[A]\nk=v\nk=w\n\n[B]\n\n[C]\nx=quoted rest\n");
    // The empty line goes between parts, not after each one, so an empty file gives no text at all
    // and a lone section ends with its header line.
    EXPECT_EQ(parsed("").to_string(), "");
    EXPECT_EQ(parsed("[Only]\n").to_string(), "[Only]\n");
}

TEST(KeyFile, EscapesSoNoValueCanAddALine) {
    struct Case {
        std::string value;
        const char* written;
    };
    // Control characters with a letter escape use it, and others become `\x` with four digits, as
    // 1b does in `\x001b`. Spaces at the edges are written as `\x0020` because the reader would
    // trim them. Bytes of UTF-8 text pass through.
    const Case cases[] = {
        {"\"/opt/app\" %u", "\"/opt/app\" %u"},  // no backslash or control character: unchanged
        {"x-scheme-handler/ormentaplan;text/plain;", "x-scheme-handler/ormentaplan;text/plain;"},
        {"C:\\dir", "C:\\\\dir"},
        {"two\nlines\r\n[Injected]", "two\\nlines\\r\\n[Injected]"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0bell\a\x1b\x7f", 11), "nul\\0bell\\a\\x001b\\x007f"},
        {"  edges  ", "\\x0020\\x0020edges\\x0020\\x0020"},
        {" ", "\\x0020"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        KeyFile file;
        ASSERT_TRUE(file.append("S", "k", c.value));
        const std::string text = file.to_string();
        EXPECT_EQ(text, std::string("[S]\nk=") + c.written + "\n");
        const KeyFile back = parsed(text);
        // One section with one entry shows that the value stayed on its line. If the line feed in
        // `two\nlines\r\n[Injected]` were written raw, reading back would meet further lines and a
        // second header.
        ASSERT_EQ(back.sections().size(), 1u) << text;
        ASSERT_EQ(back.sections()[0].entries.size(), 1u) << text;
        // Quotes are written unescaped, so the reader takes them off again: `"/opt/app" %u` comes
        // back as `/opt/app %u`. Such values are checked by their written form alone.
        if (c.value.find('"') == std::string::npos) {
            EXPECT_EQ(back.get("S", "k"), c.value) << text;
        }
    }
}

TEST(KeyFile, RoundTripOfAReadFileLosesNothing) {
    const char* fixture =
        "lead=before any section\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Ormentaplan\n"
        "Exec=\"/home/u/Apps/Ormentaplan.AppImage\" %u\n"
        "Comment=\"  spaced  \"\n"
        "Path=C:\\\\weird\\\\path\n"
        "Odd='it\"s' and it's\n"
        "Escaped=\\\"kept\\\" \\'too\\' lone \"\n"
        "Multi=one\\ntwo\\tthree\\x0001\n"
        "Empty=\n"
        "=empty key\n"
        "MimeType=x-scheme-handler/ormentaplan;\n"
        "MimeType=x-scheme-handler/other;\n"
        "\n"
        "[Desktop Action new]\n"
        "Name[de]=Neu \\; mit Semikolon\n"
        "[Desktop Entry]\n"
        "Repeat=section\n"
        "[]\n"
        "k=v\n";
    // The fixture is not compared with the output, since the writer may choose another spelling.
    // What must hold is that the written text parses to an equal KeyFile and that writing this one
    // gives the same text again.
    const KeyFile first = parsed(fixture);
    const std::string written = first.to_string();
    const KeyFile second = parsed(written);
    EXPECT_EQ(second, first) << written;
    EXPECT_EQ(second.to_string(), written);
    EXPECT_EQ(second.get("Desktop Entry", "Comment"), "  spaced  ");
    // The single quotes around `it"s` are a pair and go, the double quote inside them is an
    // ordinary character, and the apostrophe in the last word has no partner and stays.
    EXPECT_EQ(second.get("Desktop Entry", "Odd"), "it\"s and it's");
    // Escaped quotes are characters and open no quoted part, so the double quote at the end finds
    // no partner and stays as well.
    EXPECT_EQ(second.get("Desktop Entry", "Escaped"), "\"kept\" 'too' lone \"");
    // `[]` is a real section whose name is empty.
    EXPECT_EQ(second.get("", "k"), "v");
}

TEST(KeyFile, RemovesAndAppendsKeysForRegistration) {
    KeyFile file = parsed(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "MimeType=text/plain;\n"
        "Exec=old %u\n"
        "MimeType=ignored;\n"
        "Terminal=false\n"
        "[Other]\n"
        "MimeType=stays\n"
        "[Desktop Entry]\n"
        "MimeType=also removed\n");
    // Removal covers every section with this name and answers the old values in file order, so a
    // caller can build on them. The entry under `[Other]` has the same key but must stay.
    const std::vector<std::string> removed = file.remove("Desktop Entry", "MimeType");
    EXPECT_EQ(removed, (std::vector<std::string>{"text/plain;", "ignored;", "also removed"}));
    EXPECT_TRUE(file.remove("Desktop Entry", "MimeType").empty());
    // The old list is put behind the new handler, giving
    // `x-scheme-handler/ormentaplan;text/plain;`. The old value brings its own closing semicolon.
    ASSERT_TRUE(
        file.append("Desktop Entry", "MimeType", "x-scheme-handler/ormentaplan;" + removed[0]));
    EXPECT_EQ(file.remove("Desktop Entry", "Exec"), std::vector<std::string>{"old %u"});
    ASSERT_TRUE(file.append("Desktop Entry", "Exec", "\"/opt/Ormentaplan.AppImage\" %u"));
    ASSERT_TRUE(file.append("Added Associations", "x-scheme-handler/ormentaplan", "h.desktop"));
    // Appended keys go to the end of the first section with the name, and an unknown section is
    // added at the end of the file. The second `[Desktop Entry]` lost its one key but keeps its
    // header.
    EXPECT_EQ(file.to_string(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Terminal=false\n"
              "MimeType=x-scheme-handler/ormentaplan;text/plain;\n"
              "Exec=\"/opt/Ormentaplan.AppImage\" %u\n"
              "\n[Other]\nMimeType=stays\n"
              "\n[Desktop Entry]\n"
              "\n[Added Associations]\nx-scheme-handler/ormentaplan=h.desktop\n");
}

TEST(KeyFile, RefusesKeysAndSectionsThatWouldNotReadBack) {
    KeyFile file;
    // Each of these would read back as something else: `a=b` would end at the equals sign, a line
    // feed would split the line, outer spaces would be trimmed, and a leading `[`, `;` or `#`
    // would turn the line into a header or a comment.
    for (const char* key : {"a=b", "new\nline", " lead", "trail ", "[x", ";x", "#x"}) {
        EXPECT_FALSE(file.append("S", key, "v")) << key;
    }
    for (const char* name : {"new\nline", " lead"})
        EXPECT_FALSE(file.append(name, "k", "v")) << name;
    // A refused append changes nothing, so not even an empty section `S` may have been created.
    EXPECT_EQ(file, KeyFile{});
    // A bracket is refused at the start of a key but allowed later, as localized names need it.
    EXPECT_TRUE(file.append("S", "Name[de]", "v"));
}

TEST(KeyFile, KeepsCommentsAndBlankLinesWhereTheyStoodWhenAsked) {
    const auto kept = [](std::string_view text) {
        auto file = KeyFile::parse(text, KeyFile::Comments::Keep);
        EXPECT_TRUE(file) << text;
        return file ? *file : KeyFile{};
    };
    // Each of these is written back byte for byte.
    for (const char* text : {
             "# written by the user\n\n[Default Applications]\n; defaults\ntext/html=a.desktop\n",
             "top=1\n\n# about A\n[A]\nk=v\n\n\n\n[B]\n  # indented stays indented\n",
             "[A]\nk=v\n# trailing comment\n\n",
             "# only a comment\n",
         }) {
        EXPECT_EQ(kept(text).to_string(), text);
    }
    // So are other programs' spacing, line ends and escapes, and a missing last line feed.
    for (const char* text : {
             "[A]\n# before B\n[B]\n",
             "; from elsewhere\r\r\n[A]\r\nk=v\r\n",
             "  [Desktop Entry]  \nKeywords=a\\;b;c;\nName = \\sLead\\s \nPath=C:\\\\x\\q\n",
             "[Default Applications]\ntext/html=a.desktop;b.desktop;\nimage/png = \"c.desktop\"",
         }) {
        EXPECT_EQ(kept(text).to_string(), text);
    }
    // Keeping the source text does not change what get answers: values are still decoded, with
    // `\s` turned into a space and `\;` left for whoever splits the list.
    const KeyFile escapes = kept("[E]\nKeywords=a\\;b;c;\nName=\\sLead\n");
    EXPECT_EQ(escapes.get("E", "Keywords"), "a\\;b;c;");
    EXPECT_EQ(escapes.get("E", "Name"), " Lead");

    // Lines above a removed key move to the next key, or to the end; the end stays the end.
    KeyFile file = kept(
        "[Default Applications]\n"
        "# ours\n"
        "x-scheme-handler/ormentaplan=h.desktop\n"
        "text/html=a.desktop\n"
        "# last\n"
        "x-scheme-handler/ormentaplan=again.desktop\n"
        "# end\n");
    EXPECT_EQ(file.remove("Default Applications", "x-scheme-handler/ormentaplan").size(), 2u);
    ASSERT_TRUE(file.append("Default Applications", "image/png", "b.desktop"));
    // `# ours` stood above the first removed key and now stands above `text/html`. `# last` had no
    // key left below it, so it joins `# end`, and the appended key goes in before both.
    EXPECT_EQ(file.to_string(),
              "[Default Applications]\n# ours\ntext/html=a.desktop\nimage/png=b.desktop\n"
              "# last\n# end\n");
    EXPECT_EQ(parsed("# c\n[A]\n").to_string(), "[A]\n") << "dropped unless asked";
}

// A change rewrites only what it touched: every other line goes back as it was read.
TEST(KeyFile, AChangeLeavesEveryOtherLineAsRead) {
    // The lines differ in line ends, spacing, quoting and escapes, and the last has no line feed.
    // Writing them in one uniform style would therefore change bytes and fail the comparison.
    const std::string others =
        "# the user's own\r\n"
        "[Default Applications]\r\n"
        "text/html = firefox.desktop;\r\n"
        "x-scheme-handler/ormentaplan=ormentaplan-desktop-handler.desktop\n"
        "x-scheme-handler/mailto=mail\\sclient.desktop;other\\;name.desktop;\n"
        "\n\n"
        "  [Added Associations]\n"
        "image/png=\"viewer.desktop\";\n"
        "Path=C:\\\\dir\\q";
    auto file = KeyFile::parse(others, KeyFile::Comments::Keep);
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->remove("Default Applications", "x-scheme-handler/ormentaplan").size(), 1u);
    std::string expected = others;
    // The expected text is the input minus exactly one line, key through line feed, so every
    // remaining byte is compared.
    expected.erase(
        expected.find("x-scheme-handler/ormentaplan"),
        std::string("x-scheme-handler/ormentaplan=ormentaplan-desktop-handler.desktop\n").size());
    EXPECT_EQ(file->to_string(), expected);
    // A key put back goes at the end in the writer's own form.
    ASSERT_TRUE(file->append("Added Associations", "text/plain", "a\\;b;"));
    // The last line read had no line feed, so one has to be written before the new key, or the two
    // would run together. `\;` is written with a single backslash, so that it reads back as the
    // same list item.
    EXPECT_EQ(file->to_string(), expected + "\ntext/plain=a\\;b;\n");
    const auto back = KeyFile::parse(file->to_string(), KeyFile::Comments::Keep);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("Added Associations", "text/plain"), "a\\;b;");
}

// Gives each test a fresh directory of its own, so listing() shows exactly what that test and the
// writer put there, stray temporary files included.
class KeyFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp overwrites the six X characters
        // in place with the name it chose.
        char pattern[] = "/tmp/orm-keyfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads in binary so that line ends are compared as stored. A file that cannot be opened gives
    // an empty string, the same as an empty file.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The mask drops the file type bits from st_mode, so the result can be compared directly with
    // values such as 0644.
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // directory_iterator promises no order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(KeyFileOnDisk, WritesNewFilesWithTheUmaskAndKeepsExistingModes) {
    const KeyFile file = parsed("[Default Applications]\nx-scheme-handler/ormentaplan=h.desktop\n");
    // The umask belongs to the whole process. It is set to 022 so that the expected mode does not
    // depend on the caller's shell (0666 without 022 is 0644), and put back before an assertion
    // can leave the test.
    const mode_t old_mask = ::umask(022);
    const Status created = file.write_file(dir_ / "mimeapps.list");
    ::umask(old_mask);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(slurp(dir_ / "mimeapps.list"), file.to_string());
    EXPECT_EQ(mode_of(dir_ / "mimeapps.list"), 0644u);

    // 0600 differs from what the umask would give a new file, so finding it after the second write
    // shows that the mode was taken over from the existing file.
    ASSERT_EQ(::chmod((dir_ / "mimeapps.list").c_str(), 0600), 0);
    KeyFile changed = file;
    changed.remove("Default Applications", "x-scheme-handler/ormentaplan");
    ASSERT_TRUE(changed.write_file(dir_ / "mimeapps.list"));
    EXPECT_EQ(slurp(dir_ / "mimeapps.list"), "[Default Applications]\n");
    EXPECT_EQ(mode_of(dir_ / "mimeapps.list"), 0600u);
    EXPECT_EQ(listing(), std::vector<std::string>{"mimeapps.list"})
        << "no temporary file left behind";

    const auto back = KeyFile::read_file(dir_ / "mimeapps.list");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, changed);
}

TEST_F(KeyFileOnDisk, ReplacesTheTargetOfASymbolicLink) {
    fs::create_directory(dir_ / "dotfiles");
    std::ofstream(dir_ / "dotfiles" / "mimeapps.list") << "[Default Applications]\n";
    // The link's target is relative and resolves from the folder of the link, not from the working
    // directory.
    fs::create_symlink("dotfiles/mimeapps.list", dir_ / "mimeapps.list");
    const KeyFile file = parsed("[Default Applications]\na=b\n");
    ASSERT_TRUE(file.write_file(dir_ / "mimeapps.list"));
    // Renaming a new file over the path would replace the link with a plain file. The link must
    // remain and the content must change behind it.
    EXPECT_TRUE(fs::is_symlink(dir_ / "mimeapps.list"));
    EXPECT_EQ(slurp(dir_ / "dotfiles" / "mimeapps.list"), "[Default Applications]\na=b\n");
}

TEST_F(KeyFileOnDisk, AFailedWriteLeavesTheOldFileWhole) {
    const std::string original = "[Default Applications]\nx-scheme-handler/ormentaplan=h.desktop\n";
    std::ofstream(dir_ / "mimeapps.list") << original;
    KeyFile big = parsed(original);
    // 64 KiB of padding makes the text far larger than the 4096 bytes allowed below, so the write
    // cannot complete.
    ASSERT_TRUE(big.append("Default Applications", "padding", std::string(64 * 1024, 'x')));

    // A file-size limit makes the write fail part-way, as a full disk would.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Lowering just the soft limit leaves the hard one alone, so the old value can be restored
    // without special rights. Limit and handler are both put back before the assertions, because
    // they apply to the whole test process.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status written = big.write_file(dir_ / "mimeapps.list");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    // The old content must be complete, neither cut at 4096 bytes nor empty, and the listing below
    // must show no partial file beside it.
    EXPECT_EQ(slurp(dir_ / "mimeapps.list"), original);
    EXPECT_EQ(listing(), std::vector<std::string>{"mimeapps.list"});

    fs::create_directory(dir_ / "taken");
    EXPECT_FALSE(big.write_file(dir_ / "taken")) << "a directory is not replaced";
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
    // A missing parent folder is an error and is not created, as the final listing confirms.
    EXPECT_FALSE(big.write_file(dir_ / "no-such-dir" / "mimeapps.list"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"mimeapps.list", "taken"}));
}

// Runs `write` in a child process without root's right to ignore permissions, and answers its
// exit status.
int as_ordinary_user(const std::function<int()>& write) {
    // Giving up root cannot be undone, so it happens in a child. Assertions failing there would
    // not reach the parent's test result, which is why the outcome travels as an exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        // The user ID has to change last: once it has, the process may no longer change its
        // groups. A failed step exits with 99, which the caller's function does not use. A process
        // that is not root runs as it is.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(write());
    }
    int status = 0;
    // -1 stands for a failed fork or wait and for a child ended by a signal, and cannot be
    // mistaken for an exit status, which is 0 to 255.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A file the user may not write is not replaced; one the user may write is written even where
// its folder takes no new file.
TEST_F(KeyFileOnDisk, WritesWhatTheUserMayWriteAndNothingElse) {
    const std::string original = "[Default Applications]\ntext/html=a.desktop\n";
    const struct {
        const char* name;
        mode_t folder;
        mode_t file;
        const char* error;  // nullptr: written
    } cases[] = {
        {"read-only file in a writable folder", 0777, 0444, "Permission denied"},
        {"writable file in a read-only folder", 0555, 0666, nullptr},
        {"writable file in a writable folder", 0777, 0666, nullptr},
    };
    // mkdtemp creates the directory with mode 0700. Without this change the child's other user ID
    // could not reach the folder inside it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "config";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        const fs::path list = folder / "mimeapps.list";
        // The folder is reused for each case, so the last file is removed first. It may be
        // read-only, and opening it for writing could then fail.
        fs::remove(list);
        std::ofstream(list) << original;
        ASSERT_EQ(::chmod(list.c_str(), c.file), 0);
        // The folder's mode is set after the file exists, since 0555 would keep an ordinary user
        // from creating it.
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        // Exit codes of the child: 0 written, 1 refused with exactly the expected message, 2 any
        // other write error, 3 the file could not be read or the key not added.
        const int status = as_ordinary_user([&] {
            auto file = KeyFile::read_file(list, KeyFile::Comments::Keep);
            if (!file || !file->append("Default Applications", "image/png", "b.desktop")) return 3;
            const Status written = file->write_file(list);
            if (written) return 0;
            return written.error() == "Permission denied" ? 1 : 2;
        });
        ::chmod(folder.c_str(), 0755);
        if (c.error) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(slurp(list), original);
        } else {
            EXPECT_EQ(status, 0);
            // In the 0555 folder no temporary file can be created for a later rename, so the text
            // has to be written into the existing file.
            EXPECT_EQ(slurp(list), original + "image/png=b.desktop\n");
        }
        // The mode must be the same whether the write was refused or done, and by whichever way it
        // was done.
        EXPECT_EQ(mode_of(list), c.file);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "no temporary file left";
    }
}

TEST_F(KeyFileOnDisk, ReportsTheSystemErrorForAMissingFile) {
    const auto file = KeyFile::read_file(dir_ / "mimeapps.list");
    ASSERT_FALSE(file);
    // The error is the system's bare message for the failed open, with no path added, so a caller
    // that wants the file name shown has to add it.
    EXPECT_EQ(file.error(), "No such file or directory");
}

}  // namespace
}  // namespace orm
