// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/package_install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "features/updater/subprocess_runner.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::updater {
namespace {
namespace fs = std::filesystem;

// Stand-ins for the system programs: each records its arguments, sudo -S its standard input,
// and a copy of the package it was handed; "<name>.out" is printed, "<name>.status" is the exit.
constexpr const char* stub_script = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
name=$(basename "$0")
key=$name
[ "$name" = sudo ] && [ "$1" = -S ] && key=sudo-S
line=$name
for a in "$@"; do line="$line [$a]"; last=$a; done
echo "$line" >> "$STUB_DIR/calls"
[ "$key" = sudo-S ] && cat > "$STUB_DIR/sudo-S.stdin"
[ -n "$last" ] && [ -f "$last" ] && cp "$last" "$STUB_DIR/$name.package"
[ -f "$STUB_DIR/$key.out" ] && cat "$STUB_DIR/$key.out"
exit "$(cat "$STUB_DIR/$key.status" 2>/dev/null || echo 0)"
)sh";

const std::string prompt = "Enter your password to install the update:";
// Written the way the stub records a call, each argument in its own brackets, so a title split at
// its space into two arguments would not match.
const std::string zenity_call =
    "zenity [--password] [--title=Authentication Required] [--text=" + prompt + "]";
const std::string kdialog_call = "kdialog [--password] [" + prompt + "]";

// An 8-byte archive mark and one 60-byte member header, 68 bytes in all. The mark and the 13
// characters of debian-binary end at byte 21, the boundary the content test below relies on.
std::vector<std::uint8_t> deb_bytes() {
    const std::string text =
        "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n";
    return {text.begin(), text.end()};
}

// Four magic bytes and then filler, 200 bytes in all, so a test can shorten the package or spoil
// its magic independently.
std::vector<std::uint8_t> rpm_bytes() {
    std::vector<std::uint8_t> bytes(200, 0x41);
    bytes[0] = 0xED, bytes[1] = 0xAB, bytes[2] = 0xEE, bytes[3] = 0xDB;
    return bytes;
}

class PackageInstallTest : public ::testing::Test {
  protected:
    // Builds the whole tree from nothing, because the case loop below deletes dir_ and calls this
    // again. The stubs need the execute permission to be started at all.
    void SetUp() override {
        fs::create_directories(bin_);
        fs::create_directories(dir_ / "tmp");
        for (const char* name : {"pkexec", "zenity", "kdialog", "sudo", "dpkg", "rpm"}) {
            test::write_file(bin_ / name, stub_script);
            fs::permissions(bin_ / name, fs::perms::owner_all);
        }
        // Has to be read before PATH is replaced. getenv() returns null for an unset variable, and
        // a std::string must not be built from null.
        saved_path_ = getenv("PATH") ? getenv("PATH") : "";
        // PATH is replaced, not extended, so a stub that a test deletes is really missing from the
        // search and no system program takes its place.
        setenv("PATH", bin_.c_str(), 1);
        setenv("STUB_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    // The key is a program name, or "sudo-S" for sudo with -S as its first argument. A stub
    // without answer files prints nothing and exits 0, so tests state just the departures from
    // success. An empty out writes no file, which leaves any earlier one in force.
    void answer(const std::string& key, int status, const std::string& out = "") {
        test::write_file(dir_ / (key + ".status"), std::to_string(status));
        if (!out.empty()) test::write_file(dir_ / (key + ".out"), out);
    }

    UpdaterStatus install(BundleKind kind, const std::vector<std::uint8_t>& bytes) {
        // The fixture's tmp folder is the first temp location, and staged_package() expects the
        // staging folder directly inside it. The app folder is never created here.
        ReleaseInstall options{
            kind, dir_ / "app" / "Ormentaplan", {(dir_ / "tmp").string(), {}, {}}, &runner_, {}};
        return install_release(bytes, options);
    }

    // Returns one entry per stub run, oldest first. No calls file means that no stub ran, which
    // gives an empty list.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        if (!fs::exists(dir_ / "calls")) return out;
        const auto text = test::read_file(dir_ / "calls");
        std::size_t start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    // The staged package path that pkexec was given, with its temp folder pattern checked.
    std::string staged_package(const std::string& prefix, const std::string& file) const {
        const auto first = calls().at(0);
        // The package is the last argument, so it sits in the last brackets. In "pkexec [dpkg]
        // [-i] [/t/p.deb]" open is 19 and the size 29, so 29 - 19 - 2 = 8 characters remain:
        // "/t/p.deb".
        const auto open = first.rfind('[');
        const fs::path package = first.substr(open + 1, first.size() - open - 2);
        EXPECT_EQ(package.filename(), file);
        EXPECT_EQ(package.parent_path().parent_path(), dir_ / "tmp");
        const auto folder = package.parent_path().filename().string();
        EXPECT_EQ(folder.substr(0, prefix.size()), prefix);
        // The folder name is the prefix plus six varying characters: 16 + 6 = 22 for
        // shell_deb_update.
        EXPECT_EQ(folder.size(), prefix.size() + 6);
        EXPECT_FALSE(fs::exists(package.parent_path())) << "staging folder left behind";
        return package.string();
    }

    test::TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    fs::path bin_ = dir_ / "bin";
    features::SubprocessRunner runner_;
    std::string saved_path_;
};

TEST_F(PackageInstallTest, EachBranchCallsTheProgramsInOrder) {
    const std::string p = "[dpkg] [-i] [@]";
    const struct {
        const char* name;
        std::map<std::string, std::pair<int, std::string>> answers;
        std::vector<std::string> removed;
        std::vector<std::string> expected;  // "@" stands for the package path
        std::optional<ErrorKind> error;
    } cases[] = {
        {"pkexec succeeds", {}, {}, {"pkexec " + p}, {}},
        {"password from zenity",
         {{"pkexec", {1, ""}}, {"zenity", {0, "  hunter2 \n"}}},
         {},
         {"pkexec " + p, zenity_call, "sudo [-S] " + p},
         {}},
        {"zenity refuses, kdialog asks",
         {{"pkexec", {126, ""}}, {"zenity", {1, "ignored"}}, {"kdialog", {0, "hunter2\n"}}},
         {},
         {"pkexec " + p, zenity_call, kdialog_call, "sudo [-S] " + p},
         {}},
        {"no pkexec, no zenity",
         {{"kdialog", {0, "hunter2"}}},
         {"pkexec", "zenity"},
         {kdialog_call, "sudo [-S] " + p},
         {}},
        {"sudo -S refuses, plain sudo",
         {{"pkexec", {1, ""}}, {"zenity", {0, "hunter2"}}, {"sudo-S", {1, ""}}},
         {},
         {"pkexec " + p, zenity_call, "sudo [-S] " + p, "sudo " + p},
         {}},
        {"no password, plain sudo",
         {{"pkexec", {1, ""}}, {"zenity", {1, ""}}, {"kdialog", {1, ""}}},
         {},
         {"pkexec " + p, zenity_call, kdialog_call, "sudo " + p},
         {}},
        {"plain sudo fails",
         {{"pkexec", {1, ""}}, {"zenity", {1, ""}}, {"kdialog", {1, ""}}, {"sudo", {1, ""}}},
         {},
         {"pkexec " + p, zenity_call, kdialog_call, "sudo " + p},
         ErrorKind::PackageInstall},
        {"no sudo at all",
         {{"pkexec", {1, ""}}},
         {"zenity", "kdialog", "sudo"},
         {"pkexec " + p},
         ErrorKind::FileSystem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the real PATH back before SetUp() saves it again; otherwise the stub folder would
        // be saved as the original. Deleting the tree drops the calls and answers of the previous
        // case.
        TearDown();
        fs::remove_all(dir_.path());
        SetUp();
        for (const auto& [key, value] : c.answers) answer(key, value.first, value.second);
        // A deleted program cannot be started, which differs from one that exits with a failure:
        // without sudo the expected error is FileSystem, with a failing sudo it is PackageInstall.
        for (const auto& name : c.removed) fs::remove(bin_ / name);

        const auto status = install(BundleKind::Deb, deb_bytes());
        if (c.error) {
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(status.error().kind(), *c.error);
            if (*c.error == ErrorKind::PackageInstall) {
                EXPECT_EQ(status.error().message(), package_install_message);
            }
        } else {
            EXPECT_TRUE(status.has_value()) << status.error().message();
        }
        const auto recorded = calls();
        ASSERT_FALSE(recorded.empty());
        const auto& last = recorded.back();
        const auto open = last.rfind('[');
        // In these cases the last program run is one that was handed the package. Its path fills
        // every "@", so the comparison also proves that all attempts used the same staged file.
        const std::string package = last.substr(open + 1, last.size() - open - 2);
        std::vector<std::string> expected;
        for (auto line : c.expected) {
            if (const auto at = line.find('@'); at != std::string::npos)
                line.replace(at, 1, package);
            expected.push_back(line);
        }
        EXPECT_EQ(recorded, expected);
        // staged_package() looks at the first call, so it fits just the cases that start with
        // pkexec; a first call to kdialog would yield the prompt instead of a path.
        if (c.expected.front().starts_with("pkexec"))
            staged_package("shell_deb_update", "package.deb");
        // The package was in place, complete, when the last program ran.
        const auto copied = test::read_file(dir_ / (last.substr(0, last.find(' ')) + ".package"));
        // The stub's copy is compared because the staging folder is already gone. Both forms of
        // sudo copy to sudo.package, so a later run overwrites an earlier one.
        const auto bytes = deb_bytes();
        EXPECT_EQ(copied, std::string(bytes.begin(), bytes.end()));
    }
}

TEST_F(PackageInstallTest, PasswordReachesOnlyTheStandardInputOfSudoS) {
    answer("pkexec", 1);
    answer("zenity", 0, "\t hunter2\xff \n");
    ASSERT_TRUE(install(BundleKind::Deb, deb_bytes()).has_value());
    // White space around the password is trimmed, the invalid byte FF becomes the UTF-8
    // replacement character EF BF BD, and one newline ends the line that sudo reads.
    EXPECT_EQ(test::read_file(dir_ / "sudo-S.stdin"), "hunter2\xEF\xBF\xBD\n");
    for (const auto& call : calls()) EXPECT_EQ(call.find("hunter2"), std::string::npos) << call;
}

TEST_F(PackageInstallTest, RpmBundlesUseRpmUpgrade) {
    ASSERT_TRUE(install(BundleKind::Rpm, rpm_bytes()).has_value());
    const auto package = staged_package("shell_rpm_update", "package.rpm");
    EXPECT_EQ(calls(), std::vector<std::string>{"pkexec [rpm] [-U] [" + package + "]"});
}

TEST_F(PackageInstallTest, BytesFailingTheContentTestTouchNothing) {
    auto short_deb = deb_bytes();
    short_deb.resize(20);
    auto exact_deb = deb_bytes();
    exact_deb.resize(21);
    auto short_rpm = rpm_bytes();
    short_rpm.resize(96);
    auto exact_rpm = rpm_bytes();
    exact_rpm.resize(97);
    auto wrong_rpm = rpm_bytes();
    // The length stays at 200, so this case can fail on the fourth magic byte alone.
    wrong_rpm[3] = 0xDC;
    const struct {
        const char* name;
        BundleKind kind;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"deb of 20 bytes", BundleKind::Deb, short_deb, false},
        {"deb of 21 bytes", BundleKind::Deb, exact_deb, true},
        {"rpm bytes for deb", BundleKind::Deb, rpm_bytes(), false},
        {"rpm of 96 bytes", BundleKind::Rpm, short_rpm, false},
        {"rpm of 97 bytes", BundleKind::Rpm, exact_rpm, true},
        {"rpm with wrong magic", BundleKind::Rpm, wrong_rpm, false},
        {"deb bytes for rpm", BundleKind::Rpm, deb_bytes(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is not rebuilt between these cases, so the record of an accepted package
        // would otherwise show up in the next refused case.
        fs::remove(dir_ / "calls");
        const auto status = install(c.kind, c.bytes);
        EXPECT_EQ(status.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(status.error().kind(), ErrorKind::PackageFormat);
            EXPECT_EQ(status.error().message(), package_format_message);
            EXPECT_TRUE(calls().empty());
            // Holds after accepted cases too, since install_release() removes its staging folder
            // before it returns.
            EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
        }
    }
}

TEST_F(PackageInstallTest, NoWritableLocationIsNoTempDir) {
    // The bytes are a valid package, so the failure has to come from the locations: neither the
    // app folder nor the first temp location exists.
    ReleaseInstall options{BundleKind::Deb,
                           "/nonexistent/app/Ormentaplan",
                           {"/nonexistent/tmp", {}, {}},
                           &runner_,
                           {}};
    const auto status = install_release(deb_bytes(), options);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind(), ErrorKind::NoTempDir);
    EXPECT_EQ(status.error().message(), no_temp_dir_message);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace orm::updater
