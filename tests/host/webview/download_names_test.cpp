// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/download_names.hpp"

#include <gtest/gtest.h>

namespace orm::host {
namespace {

// Checks how a suggested name becomes a file name and what the notice says when a download ends.
// The suggestion is cut to the part after its last slash, trimmed of outer spaces and trailing
// dots, and has control characters, backslashes and invalid bytes replaced by underscores; if
// nothing is left, "download" stands in. A number can then be added under the same length limit.
// All of it works on strings alone, so no case touches the disk.
TEST(DownloadNames, TakeOnlyAPlainFileNameFromTheSuggestion) {
    struct Case {
        std::string suggested;
        std::string expected;
    };
    const Case cases[] = {
        {"report.csv", "report.csv"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"dir/", "download"},
        {"", "download"},
        {"..", "download"},
        {" . ", "download"},
        {"  spaced name.txt  ", "spaced name.txt"},
        {"trailing.", "trailing"},
        {std::string("a\nb\x01"
                     "c\\d.txt"),
         "a_b_c_d.txt"},
        {"bad\xff\xfe.txt", "bad__.txt"},
        {"Übersicht März.pdf", "Übersicht März.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(download_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadNames, LongNamesKeepTheirExtensionAndWholeCharacters) {
    // With ".csv" this makes 304 bytes, over the limit, so the stem has to give way and not the
    // extension.
    const std::string stem(300, 'x');
    const std::string name = download_file_name(stem + ".csv");
    EXPECT_EQ(name.size(), max_file_name_bytes);
    EXPECT_TRUE(name.ends_with("x.csv"));

    // Two-byte characters are never cut in half.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "ä";
    const std::string cut = download_file_name(umlauts + ".txt");
    // Not an exact size: a two-byte character that no longer fits is dropped whole, which can
    // leave one byte unused.
    EXPECT_LE(cut.size(), max_file_name_bytes);
    EXPECT_TRUE(cut.ends_with("ä.txt")) << cut;

    // The name already fills the limit, so the five bytes of " (12)" are taken from the stem.
    const std::string numbered = numbered_file_name(name, 12);
    EXPECT_EQ(numbered.size(), max_file_name_bytes);
    EXPECT_TRUE(numbered.ends_with("x (12).csv")) << numbered;
}

// Zero leaves the name as it is. A leading dot starts no extension, and ".tar.gz" counts as one,
// while "a.b.c" keeps only ".c" behind the number.
TEST(DownloadNames, NumberTheNameBeforeItsExtension) {
    struct Case {
        std::string name;
        unsigned number;
        std::string expected;
    };
    const Case cases[] = {
        {"report.csv", 0, "report.csv"},
        {"report.csv", 1, "report (1).csv"},
        {"report.csv", 23, "report (23).csv"},
        {"archive.tar.gz", 2, "archive (2).tar.gz"},
        {"a.b.c", 1, "a.b (1).c"},
        {"README", 1, "README (1)"},
        {".profile", 3, ".profile (3)"},
        {".config.json", 1, ".config (1).json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_file_name(c.name, c.number), c.expected) << c.name << " " << c.number;
}

TEST(DownloadNames, NoticeSaysWhereTheFileWentOrWhyItFailed) {
    const auto done =
        download_notice({true, "report (1).csv", "/home/u/Downloads/report (1).csv", ""});
    EXPECT_EQ(done.summary, "Download abgeschlossen: report (1).csv");
    EXPECT_EQ(done.body, "/home/u/Downloads/report (1).csv");
    const auto failed = download_notice({false, "big.iso", "", "Connection terminated"});
    EXPECT_EQ(failed.summary, "Download fehlgeschlagen: big.iso");
    EXPECT_EQ(failed.body, "Connection terminated");
}

}  // namespace
}  // namespace orm::host
