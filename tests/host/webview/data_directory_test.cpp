// SPDX-License-Identifier: Apache-2.0
// One process per data directory, and cookie files the engine cannot read put aside with what
// can still be read carried over.

#include "host/webview/core/data_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace orm {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Checks how cookie text is judged readable, how a damaged cookie file is moved aside with its
// surviving cookies written to a fresh one, and how a data directory is held by one lock at a
// time. The strings here are tab-separated cookie lines in the Netscape format, used alone or
// joined with damage. Repair cases put a file at cookies(), call repair(), and compare the file
// contents and the number of directory entries. A fixed time shared by the repair and the expected
// name makes the dated file name predictable.
const std::string login = "127.0.0.1\tFALSE\t/\tFALSE\t1893456000\tsession\tkept\tLax\n";
// Starts with a hash like a comment, yet is a cookie and must be neither skipped nor lost.
const std::string http_only = "#HttpOnly_.example.org\tTRUE\t/\tTRUE\t1893456000\tsid\tx\n";
// Seven fields: the eighth, same-site, may be absent.
const std::string later = "127.0.0.1\tFALSE\t/\tFALSE\t1893456000\tlater\tset\n";
// Built from a count, because a string literal would end at its first NUL.
const std::string zeros(4096, '\0');

// A NUL makes the text unreadable even beside good cookies. Without one, a single valid cookie
// line is enough, whatever junk surrounds it, and text of only comments and blank lines passes
// too. A cookie line needs a domain, a numeric expiry and seven or eight fields; the name and
// value may be empty.
TEST(CookieText, ReadableUnlessItHasANulOrNoCookieAmongItsLines) {
    struct Case {
        const char* what;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"one cookie", login, true},
        {"http-only cookie", http_only, true},
        {"without same-site field", later, true},
        {"comments and blank lines only", "# Netscape HTTP Cookie File\n\n  \n", true},
        {"garbage around a cookie", "junk\n" + login + "more junk\n", true},
        {"CRLF line ends", "a\tFALSE\t/\tFALSE\t0\tn\tv\r\n", true},
        {"a nameless cookie", "127.0.0.1\tFALSE\t/\tFALSE\t1893456000\t\tvalue\tLax\n", true},
        {"only nameless cookies, one without a value",
         "a\tFALSE\t/\tFALSE\t0\t\tv\na\tFALSE\t/\tFALSE\t0\t\t\n", true},
        {"no domain", "\tFALSE\t/\tFALSE\t0\tn\tv\n", false},
        {"zero-filled", zeros, false},
        {"cookies behind a NUL run", login + zeros + later, false},
        {"one NUL byte", login + std::string(1, '\0'), false},
        {"garbage",
         "\x7f"
         "ELF binary garbage\nnot\ta\tcookie\n",
         false},
        {"expiry not a number", "a\tFALSE\t/\tFALSE\tsoon\tn\tv\n", false},
        {"too few fields", "a\tFALSE\t/\tFALSE\t0\tn\n", false},
        {"too many fields", "a\tFALSE\t/\tFALSE\t0\tn\tv\tLax\textra\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cookie_text_readable(c.text), c.readable) << c.what;
    }
}

class DamagedCookieFile : public ::testing::Test {
  protected:
    fs::path cookies() const { return dir.path() / "cookies"; }
    // An empty result means the file was left alone. A failed repair also returns empty but has
    // already failed the test here, so callers can take an empty result at face value.
    std::optional<CookieFileRepair> repair() {
        auto result = set_aside_damaged_cookie_file(cookies().string(), now);
        EXPECT_TRUE(result) << result.error();
        return result ? *result : std::nullopt;
    }
    // Formats the fixed time in the local zone, so the expected name matches whatever zone the
    // test runs in.
    fs::path dated(const std::string& suffix = "") const {
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        return dir.path() / ("cookies.damaged-" + std::string(stamp) + suffix);
    }
    // Counts everything in the directory, so a forgotten temporary file shows up.
    int entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
        return n;
    }

    TempDir dir;
    std::time_t now = 1766318400;
};

TEST_F(DamagedCookieFile, ZeroFilledIsMovedAsideUnchangedAndNoFreshFileIsLeft) {
    write_file(cookies(), zeros);
    const auto done = repair();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->moved_to, dated().string());
    // With no cookie to carry over, no fresh file is written at all.
    EXPECT_EQ(done->kept, 0u);
    EXPECT_EQ(read_file(dated()), zeros);
    // The engine starts the fresh file itself.
    EXPECT_FALSE(fs::exists(cookies()));
    EXPECT_EQ(entries(), 1);
}

TEST_F(DamagedCookieFile, CookiesOnEitherSideOfTheDamageBeginTheFreshFile) {
    // The newline ends the damaged line; without it the NUL run and the http-only cookie would
    // share one line.
    const std::string damaged = login + zeros + "\n" + http_only + later;
    write_file(cookies(), damaged);
    // Set explicitly so the check below does not depend on the umask: the fresh file must be as
    // private as the old one.
    fs::permissions(cookies(), fs::perms::owner_read | fs::perms::owner_write);
    const auto done = repair();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->kept, 3u);
    EXPECT_EQ(read_file(cookies()), login + http_only + later);
    EXPECT_EQ(fs::status(cookies()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The file set aside keeps all its bytes, including the cookies that were carried over.
    EXPECT_EQ(read_file(dated()), damaged);
    EXPECT_EQ(entries(), 2);  // no temporary file left
}

TEST_F(DamagedCookieFile, NeverReplacesAnEarlierDamagedFile) {
    // The plain dated name and "-2" are both taken, so the repair has to move on to "-3"; counting
    // starts at 2.
    write_file(dated(), "first damage");
    write_file(dated("-2"), "second damage");
    write_file(cookies(), "garbage\n");
    const auto done = repair();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->moved_to, dated("-3").string());
    EXPECT_EQ(read_file(dated()), "first damage");
    EXPECT_EQ(read_file(dated("-2")), "second damage");
    EXPECT_EQ(read_file(dated("-3")), "garbage\n");
}

TEST_F(DamagedCookieFile, LeavesReadableMissingAndOtherKindsOfFileAlone) {
    EXPECT_FALSE(repair());  // missing

    write_file(cookies(), login);
    EXPECT_FALSE(repair());
    EXPECT_EQ(read_file(cookies()), login);

    // A link is the user's own arrangement, even to a damaged file.
    fs::remove(cookies());
    write_file(dir.path() / "elsewhere", zeros);
    fs::create_symlink(dir.path() / "elsewhere", cookies());
    EXPECT_FALSE(repair());
    EXPECT_TRUE(fs::is_symlink(cookies()));

    fs::remove(cookies());
    fs::create_directory(cookies());
    EXPECT_FALSE(repair());
    EXPECT_TRUE(fs::is_directory(cookies()));
    // The two entries are the link's target and the directory now at the cookie path, so nothing
    // was moved aside.
    EXPECT_EQ(entries(), 2);
}

TEST(DataDirectoryLock, OneHolderAtATimeUntilItEnds) {
    TempDir dir;
    auto first = DataDirectoryLock::acquire(dir.path().string());
    EXPECT_EQ(first.state(), DataDirectoryLock::State::Held);
    {
        // Locks belong to open files, so a second claim in this process meets the first.
        auto second = DataDirectoryLock::acquire(dir.path().string());
        // The failed claim ends with this block and must not release the lock that the first one
        // holds.
        EXPECT_EQ(second.state(), DataDirectoryLock::State::HeldElsewhere);
    }
    // The lock moves along with the object, so the emptied source must not give it up.
    auto moved = std::move(first);
    EXPECT_EQ(DataDirectoryLock::acquire(dir.path().string()).state(),
              DataDirectoryLock::State::HeldElsewhere);
    // Assigning an empty lock releases the held one. The claims around it are temporaries that end
    // with their own statement.
    moved = DataDirectoryLock();
    EXPECT_EQ(DataDirectoryLock::acquire(dir.path().string()).state(),
              DataDirectoryLock::State::Held);

    // A directory that does not exist is told apart from one that another holder has.
    EXPECT_EQ(DataDirectoryLock::acquire((dir.path() / "missing").string()).state(),
              DataDirectoryLock::State::Unavailable);
}

}  // namespace
}  // namespace orm
