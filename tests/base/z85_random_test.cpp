// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "base/z85.hpp"

namespace orm {
namespace {

// Turns two hex digits into one byte, so "864f" gives 0x86, 0x4f. Comparing i + 1 with the size
// avoids unsigned underflow on empty text, and a last unpaired digit is ignored.
std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

TEST(Z85, EncodesTheReferenceVectors) {
    struct Case {
        const char* bytes_hex;
        const char* text;
    };
    // Four bytes are read as one big-endian number and written as five base-85 digits. For
    // ffffffff, 4294967295 has the digits 82, 23, 54, 12, 0, which are %, n, S, c and 0 in the
    // alphabet.
    const Case cases[] = {
        {"", ""},
        {"864fd26fb559f75b", "HelloWorld"},
        // CurveZMQ example keys.
        {"bb88471d65e2659b30c55a5321cebb5aab2b70a398645c26dca2b2fcb43fc518",
         "Yne@$w-vo<fVvi]a<NY6T1ed:M$fCG*[IaLV{hID"},
        {"7bb864b489afa3671fbe69101f94b38972f24816dfb01b51656b3fec8dfd0888",
         "D:)Q[IlAW!ahhC2ac:9*A}h:p?([4%wOTJ%JR%cs"},
        {"00000000", "00000"},
        {"ffffffff", "%nSc0"},
    };
    for (const Case& c : cases) {
        const auto encoded = z85_encode(hex(c.bytes_hex));
        ASSERT_TRUE(encoded) << c.bytes_hex;
        EXPECT_EQ(*encoded, c.text);
    }
}

TEST(Z85, RejectsLengthsThatAreNotAMultipleOfFour) {
    // Covers lengths below one group, just past one group and past several, so a check that looked
    // at short input alone would not pass.
    for (std::size_t n : {1u, 2u, 3u, 5u, 17u}) {
        const std::vector<std::uint8_t> bytes(n, 0x41);
        EXPECT_FALSE(z85_encode(bytes)) << n;
    }
}

// Gives each test a small file with known content to use as the random device, so a result shows
// whether its bytes came from the device or from the call passed in.
class RandomFallback : public ::testing::Test {
  protected:
    void SetUp() override {
        device_ = std::filesystem::temp_directory_path() /
                  ("orm-random-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Twenty bytes are enough for the 16-byte request and too few for the 64-byte one. The
        // temporary stream closes at the end of the statement, so the content is on disk before a
        // test reads it.
        std::ofstream(device_, std::ios::binary) << "0123456789abcdefghij";
    }
    void TearDown() override { std::filesystem::remove(device_); }

    std::filesystem::path device_;
};

// Replacement for the random system call, reporting through -1 and errno as the real one does.
// ENOSYS is the error that permits falling back to the device.
long enosys(void*, std::size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}
long eio(void*, std::size_t, unsigned) {
    errno = EIO;
    return -1;
}
// Hands out 3 bytes per call and is interrupted every other call.
long trickle(void* buffer, std::size_t length, unsigned) {
    // The count lives across calls, so odd calls deliver and even calls fail with EINTR. Filling
    // 17 bytes takes six deliveries, five of 3 bytes and one of 2, with five interruptions between
    // them.
    static int calls = 0;
    if (++calls % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    const std::size_t n = length < 3 ? length : 3;
    std::memset(buffer, 0x5A, n);
    return static_cast<long>(n);
}

TEST_F(RandomFallback, ReadsTheDeviceOnlyWhenTheCallIsUnavailable) {
    std::vector<std::uint8_t> out(16, 0);
    ASSERT_TRUE(random::detail::fill_from(out, enosys, device_.c_str()));
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789abcdef");

    // Starts as zeros, which differ from the device's digits and letters, so a fallback after EIO
    // would be visible in the buffer.
    std::vector<std::uint8_t> untouched(16, 0);
    const auto failed = random::detail::fill_from(untouched, eio, device_.c_str());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find(std::strerror(EIO)), std::string::npos) << failed.error();
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(16, 0)) << "other errors must not fall back";
}

TEST_F(RandomFallback, ReportsAMissingOrShortDevice) {
    std::vector<std::uint8_t> out(16);
    const auto missing = random::detail::fill_from(out, enosys, "/nonexistent/urandom");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/urandom"), std::string::npos);

    // The device holds 20 bytes, so the read ends early. A partly filled buffer has to count as
    // failure.
    std::vector<std::uint8_t> too_many(64);
    EXPECT_FALSE(random::detail::fill_from(too_many, enosys, device_.c_str()));
}

TEST_F(RandomFallback, FillsAcrossShortAndInterruptedCalls) {
    std::vector<std::uint8_t> out(17, 0);
    ASSERT_TRUE(random::detail::fill_from(out, trickle, device_.c_str()));
    EXPECT_EQ(out, std::vector<std::uint8_t>(17, 0x5A));
}

TEST(Random, MakesTwentyCharacterZ85KeysFromSixteenBytes) {
    static constexpr std::string_view alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        // Sixteen bytes make four groups of four, each written as five characters, hence 20.
        // Fifteen bytes do not divide into groups, so the last check expects an error.
        const auto key = random::z85_token(16);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_FALSE(random::z85_token(15));
}

TEST(Random, DrawsVaryingIds) {
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 16; ++i) {
        const auto id = random::next_u32();
        ASSERT_TRUE(id) << id.error();
        ids.insert(*id);
    }
    // Allows one repeat among 16 draws, so a chance collision does not fail the test while a
    // constant or barely changing source does.
    EXPECT_GT(ids.size(), 14u);
}

}  // namespace
}  // namespace orm
