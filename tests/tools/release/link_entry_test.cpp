// SPDX-License-Identifier: Apache-2.0
// The desktop entry README.md gives AppImage users for ormentaplan: links, written as it stands
// there, hands a link to the AppImage through both openers a desktop uses: GLib's `gio open` and
// xdg-utils' `xdg-open`, whose generic path (outside GNOME and KDE) runs the entry itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;

// The ```ini block README.md shows for the AppImage's entry.
std::string readme_entry() {
    const auto readme = read_file(fs::path(ORMENTAPLAN_SOURCE_DIR) / "README.md");
    const auto named = readme.find("ormentaplan-appimage.desktop");
    const auto start = readme.find("```ini\n", named);
    if (named == std::string::npos || start == std::string::npos) return "";
    const auto end = readme.find("```", start + 7);
    std::string block = readme.substr(start + 7, end - start - 7);
    // Indented as a list item's code block.
    std::string entry;
    std::size_t at = 0;
    while (at < block.size()) {
        auto eol = block.find('\n', at);
        if (eol == std::string::npos) eol = block.size();
        auto line = block.substr(at, eol - at);
        line.erase(0, line.find_first_not_of(' '));
        entry += line + "\n";
        at = eol + 1;
    }
    return entry;
}

TEST(LinkEntry, ReadmesAppImageEntryOpensLinksWithGioAndXdgOpen) {
    auto entry = readme_entry();
    const std::string example = "/home/you/Applications/Ormentaplan.AppImage";
    const auto at = entry.find("Exec=" + example + " ");
    ASSERT_NE(at, std::string::npos) << entry;

    TempDir scratch;
    const auto data = scratch.path() / "data";
    fs::create_directories(data / "applications");
    fs::create_directories(scratch.path() / "config");
    fs::create_directories(scratch.path() / "Applications");
    // A stand-in AppImage that notes the arguments it was started with.
    const auto image = scratch.path() / "Applications/Ormentaplan.AppImage";
    const auto got = scratch.path() / "got";
    write_file(image, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + got.string() + ".part && mv " +
                          got.string() + ".part " + got.string() + "\n");
    chmod(image.c_str(), 0755);
    entry.replace(at + 5, example.size(), image.string());
    write_file(data / "applications/ormentaplan-appimage.desktop", entry);

    auto env = current_environment();
    env["HOME"] = scratch.path().string();
    env["XDG_DATA_HOME"] = data.string();
    env["XDG_CONFIG_HOME"] = (scratch.path() / "config").string();
    env["XDG_DATA_DIRS"] = (scratch.path() / "none").string();
    env["XDG_CURRENT_DESKTOP"] = "";
    env["DE"] = "";
    if (!env.contains("DISPLAY")) env["DISPLAY"] = ":0";  // xdg-open asks only whether one is set
    const auto run = [&](std::vector<std::string> argv) {
        ChildProcess child(std::move(argv), env, scratch.path());
        return child.wait(std::chrono::seconds(30)).value_or(-1);
    };
    ASSERT_EQ(run({"update-desktop-database", (data / "applications").string()}), 0);
    ASSERT_EQ(run({"xdg-mime", "default", "ormentaplan-appimage.desktop",
                   "x-scheme-handler/ormentaplan"}),
              0);

    for (const std::vector<std::string>& opener :
         {std::vector<std::string>{"gio", "open"}, std::vector<std::string>{"xdg-open"}}) {
        SCOPED_TRACE(opener.front());
        fs::remove(got);
        auto argv = opener;
        argv.push_back("ormentaplan://projekte/42");
        EXPECT_EQ(run(argv), 0);
        ASSERT_TRUE(wait_until([&] { return fs::exists(got); }, std::chrono::seconds(10)));
        EXPECT_EQ(read_file(got), "ormentaplan://projekte/42\n");
    }
}

}  // namespace
}  // namespace orm::test
