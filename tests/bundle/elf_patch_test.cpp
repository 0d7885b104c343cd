// SPDX-License-Identifier: Apache-2.0
#include "bundle/packaging/elf_patch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bundle/bundle_fixture.hpp"

namespace {

using namespace orm::bundle_test;
using Bytes = std::vector<unsigned char>;

// Tests in-place edits of a compiled program's bytes: changing its bundle kind marker and
// relocating a path prefix. Some tests run the patch tool on a copy of the probe program and then
// start that copy to see which marker it reports. Others call the packaging functions directly on
// real or hand-made byte images. Throughout, replacements must keep the original length, since
// shifting bytes would break offsets elsewhere in the program.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

RunResult run_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BUNDLE_PATCH_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, current_environment());
}

// Uses EXPECT because GoogleTest's fatal assertions need a function returning void. Output that is
// not a JSON object yields an empty string, which then fails the caller's comparison.
std::string marker_reported_by(const fs::path& program) {
    auto result = run({program.string()}, current_environment());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    auto report = parse_report(result.out);
    return report.is_object() ? report.value("marker", "") : "";
}

class BundleKindMarker : public testing::Test {
  protected:
    // Must be declared before copy_, whose initializer uses its path. Each test gets a fresh
    // folder and copy, so the built probe itself is never modified.
    TempDir dir_{"bundle-marker-"};
    fs::path copy_ = dir_.path() / "program";
    void SetUp() override { fs::copy_file(BUNDLE_ENV_PROBE, copy_); }
};

TEST_F(BundleKindMarker, RewrittenCopyReadsTheNewKindAtRunTime) {
    auto rewrite = run_tool({"marker", copy_.string(), "__SHELL_BUNDLE_TYPE_VAR_DEB"});
    ASSERT_EQ(rewrite.exit_status, 0) << rewrite.err;

    EXPECT_EQ(marker_reported_by(copy_), "__SHELL_BUNDLE_TYPE_VAR_DEB");
    EXPECT_EQ(marker_reported_by(BUNDLE_ENV_PROBE), "__SHELL_BUNDLE_TYPE_VAR_APP");
    EXPECT_EQ(run_tool({"marker", copy_.string()}).out, "__SHELL_BUNDLE_TYPE_VAR_DEB\n");
    EXPECT_EQ(fs::file_size(copy_), fs::file_size(BUNDLE_ENV_PROBE));
    EXPECT_TRUE((fs::status(copy_).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // Writing the first kind back must restore the file byte for byte, which shows that the
    // earlier rewrite touched nothing but the marker.
    ASSERT_EQ(run_tool({"marker", copy_.string(), "__SHELL_BUNDLE_TYPE_VAR_APP"}).exit_status, 0);
    EXPECT_EQ(read_file(copy_), read_file(BUNDLE_ENV_PROBE));
}

TEST_F(BundleKindMarker, RefusesATextOfAnotherLengthAndLeavesTheFile) {
    // This text has 32 bytes against the marker's 27, so the tool must refuse it before writing
    // anything.
    auto result = run_tool({"marker", copy_.string(), "__SHELL_BUNDLE_TYPE_VAR_APPIMAGE"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("27 bytes"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(copy_), read_file(BUNDLE_ENV_PROBE));
}

TEST(BundleKindMarkerSearch, FindsTheSymbolAmongEqualTexts) {
    // The program also holds the marker texts in its lookup table; only the symbol tells them
    // apart.
    auto image = orm::packaging::read_file(BUNDLE_ENV_PROBE);
    ASSERT_TRUE(image);
    auto offset = orm::packaging::find_symbol_offset(*image, "ormentaplan_bundle_kind_marker");
    ASSERT_TRUE(offset) << offset.error();
    // Guards the 27-byte view below against reading past the end of the image.
    ASSERT_LE(*offset + 27, image->size());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image->data()) + *offset, 27),
              "__SHELL_BUNDLE_TYPE_VAR_APP");
}

TEST(BundleKindMarkerSearch, WithoutSymbolsOnlyAUniqueTextIsAccepted) {
    // The literal is split after \x7f because E is a hex digit and would be taken into the escape.
    // The NUL bytes are added as characters, since one inside a literal would cut the string
    // short.
    std::string one = std::string(
                          "\x7f"
                          "ELF-not-really") +
                      '\0' + "__SHELL_BUNDLE_TYPE_VAR_APP" + '\0';
    Bytes image = bytes_of(one);
    ASSERT_TRUE(orm::packaging::rewrite_bundle_kind_marker(image, "__SHELL_BUNDLE_TYPE_VAR_RPM"));
    EXPECT_NE(std::string(image.begin(), image.end()).find("__SHELL_BUNDLE_TYPE_VAR_RPM"),
              std::string::npos);

    // Two different kinds, APP and DEB, already make the image ambiguous; the text need not be the
    // same one twice.
    Bytes twice = bytes_of(one + "__SHELL_BUNDLE_TYPE_VAR_DEB" + '\0');
    auto ambiguous =
        orm::packaging::rewrite_bundle_kind_marker(twice, "__SHELL_BUNDLE_TYPE_VAR_RPM");
    ASSERT_FALSE(ambiguous);
    EXPECT_NE(ambiguous.error().find("more than once"), std::string::npos);

    // The known marker APP is a prefix of this text, but an X follows instead of the closing NUL,
    // so it must not count as a match.
    Bytes none = bytes_of(std::string("__SHELL_BUNDLE_TYPE_VAR_APPX") + '\0');
    EXPECT_FALSE(orm::packaging::rewrite_bundle_kind_marker(none, "__SHELL_BUNDLE_TYPE_VAR_RPM"));
}

TEST(PathRelocation, ReplacesThePrefixOnlyWhereItStartsAPath) {
    const std::string from = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1";
    // Same length as the original: the four characters /usr become ././ and the rest stays. The
    // result is a relative path, so it resolves against the working directory.
    const std::string to = "././/lib/x86_64-linux-gnu/webkit2gtk-4.1";
    // The explicit length keeps the leading NUL, which a plain literal would lose. A path counts
    // only when it begins right after a NUL and the prefix ends at a NUL or a slash, so just the
    // first two of these five are replaced.
    std::string text = std::string("\0", 1) + from + '\0' +  // whole string
                       from + "/injected-bundle/" + '\0' +   // directory prefix
                       "/opt" + from + '\0' +                // inside another path
                       from + "-extra" + '\0' +              // another name
                       "x" + from + '\0';                    // mid-string
    Bytes image = bytes_of(text);
    auto count = orm::packaging::relocate_path_prefix(image, from, to);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 2u);
    std::string expected = std::string("\0", 1) + to + '\0' + to + "/injected-bundle/" + '\0' +
                           "/opt" + from + '\0' + from + "-extra" + '\0' + "x" + from + '\0';
    EXPECT_EQ(std::string(image.begin(), image.end()), expected);

    EXPECT_FALSE(orm::packaging::relocate_path_prefix(image, from, "./short"));
}

}  // namespace
