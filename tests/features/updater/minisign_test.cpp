// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/minisign.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/base64.hpp"
#include "tests/features/updater/signing.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::updater {
namespace {

using test::bytes_of;
using test::from_base64;
using test::to_base64;

// Checks minisign::verify_release against real signatures over a small file, then against copies
// with one thing changed. The fixture makes the keys and signatures once and the tests share them,
// so each test edits a copy. A signature text has four lines: a comment, the base64 signature, the
// trusted comment and the base64 global signature, which is why the edits use index 1 and 3. Key
// and signature texts are each wrapped in a further layer of base64 when handed to the verifier.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // On a last line without a newline, end is npos and the huge count is clamped by substr to
        // the rest of the text. A final newline adds no empty line: "a\nb\n" gives two.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Ends every line, the last included, so joining the result of lines_of gives back a text that
// ended in a newline.
std::string join(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string out;
    for (const auto& line : lines) out += line + eol;
    return out;
}

// Decodes a base64 line, lets `change` edit the bytes, encodes it again.
template <class F>
std::string edit_line(const std::string& line, F change) {
    std::string raw = from_base64(line);
    change(raw);
    return to_base64(raw);
}

// The static members live for the whole suite and are freed in TearDownTestSuite. Changing one
// inside a test would affect the tests that run after it.
class Minisign : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The directory comes first because the keys and the signed file are written into it.
        dir_ = new test::TempDir();
        key_ = new test::SigningKey(test::make_signing_key(dir_->path(), "release"));
        other_key_ = new test::SigningKey(test::make_signing_key(dir_->path(), "other"));
        test::write_file(dir_->path() / "file.bin", data_text);
        for (const bool legacy : {false, true}) {
            // sign_file returns the wrapped form. It is stored decoded, so tests can edit its
            // lines, and verify() wraps it again. Index 0 holds the prehashed signature and index
            // 1 the legacy one.
            signatures_[legacy] =
                from_base64(test::sign_file(*key_, dir_->path() / "file.bin", legacy));
        }
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_key_;
        delete dir_;
    }

    // Wraps the signature text but passes the key setting as it is, so a test can hand in a key
    // whose outer base64 is itself broken.
    static UpdaterStatus verify(const std::string& key_b64, const std::string& signature_text,
                                const std::string& data = data_text) {
        const auto bytes = bytes_of(data);
        return minisign::verify_release(key_b64, to_base64(signature_text), bytes);
    }
    static std::string key_text() { return from_base64(key_->public_b64); }

    // Thirteen letters and spaces plus three raw bytes make 16. Without the length the string
    // would end at the NUL.
    static inline const std::string data_text{"release bytes\x00\x01\xfe", 16};
    static inline test::TempDir* dir_ = nullptr;
    static inline test::SigningKey* key_ = nullptr;
    static inline test::SigningKey* other_key_ = nullptr;
    static inline std::string signatures_[2];  // [legacy]
};

// The ASSERT leaves only this helper, so the calling test goes on after a failure. An empty
// message checks the kind alone.
void expect_error(const UpdaterStatus& status, ErrorKind kind, std::string_view message) {
    ASSERT_FALSE(status.has_value()) << "expected: " << message;
    EXPECT_EQ(status.error().kind(), kind) << status.error().message();
    if (!message.empty()) {
        EXPECT_EQ(status.error().message(), message);
    }
}

TEST_F(Minisign, AcceptsSignaturesMadeByTheToolInBothModes) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        EXPECT_TRUE(verify(key_->public_b64, signatures_[legacy]).has_value());
        auto parsed = minisign::read_signature(signatures_[legacy]);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->prehashed(), !legacy);
        EXPECT_EQ(parsed->trusted_comment, "release");
    }
}

TEST_F(Minisign, LinesMayEndWithCarriageReturnLineFeed) {
    // The line endings change inside the text, before the outer base64 is applied, for the key and
    // the signature alike.
    const auto crlf_key = to_base64(join(lines_of(key_text()), "\r\n"));
    for (const bool legacy : {false, true}) {
        EXPECT_TRUE(verify(crlf_key, join(lines_of(signatures_[legacy]), "\r\n")).has_value());
    }
}

TEST_F(Minisign, RejectsEveryFlippedBitOfFileSignatureAndGlobalSignature) {
    const std::string data = data_text;
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto lines = lines_of(signatures_[legacy]);
        for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
            std::string changed = data;
            // Bit n sits in byte n / 8 under the mask 1 << (n % 8): bit 10 flips mask 4 of byte 1.
            changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
            expect_error(verify(key_->public_b64, signatures_[legacy], changed),
                         ErrorKind::SignatureCheck, signature_verification_message);
        }
        for (std::size_t bit = 0; bit < 64 * 8; ++bit) {
            auto changed = lines;
            changed[1] = edit_line(lines[1], [&](std::string& raw) {
                // Skips the two algorithm bytes and the eight key id bytes, since changes there
                // are reported with other messages. The 64 bytes from offset 10 are the signature
                // proper.
                raw[10 + bit / 8] = static_cast<char>(raw[10 + bit / 8] ^ (1 << (bit % 8)));
            });
            expect_error(verify(key_->public_b64, join(changed)), ErrorKind::SignatureCheck,
                         signature_verification_message);
            // Starts again from the genuine lines, so that this check sees one change and not two.
            changed = lines;
            // The global signature has no algorithm or key id in front of it, so its 64 bytes
            // start at offset 0.
            changed[3] = edit_line(lines[3], [&](std::string& raw) {
                raw[bit / 8] = static_cast<char>(raw[bit / 8] ^ (1 << (bit % 8)));
            });
            expect_error(verify(key_->public_b64, join(changed)), ErrorKind::SignatureCheck,
                         signature_verification_message);
        }
    }
}

TEST_F(Minisign, RejectsEveryFlippedBitOfTheTrustedComment) {
    const auto lines = lines_of(signatures_[false]);
    const std::string prefix = "trusted comment: ";
    // rfind with position 0 is a starts-with test. The loop below relies on this prefix length,
    // and flips only what follows it because a damaged prefix is a format error.
    ASSERT_EQ(lines[2].rfind(prefix, 0), 0u);
    for (std::size_t bit = 0; bit < (lines[2].size() - prefix.size()) * 8; ++bit) {
        auto changed = lines;
        auto& byte = changed[2][prefix.size() + bit / 8];
        byte = static_cast<char>(byte ^ (1 << (bit % 8)));
        const auto status = verify(key_->public_b64, join(changed));
        ASSERT_FALSE(status.has_value()) << "bit " << bit;
        // A flip to a non-ASCII or line-ending byte fails earlier, as encoding or text.
        const auto c = static_cast<unsigned char>(byte);
        // For the letter r, 0x72, flipping bit 5 gives R, 0x52, which is still text and must fail
        // verification. Flipping bit 7 gives 0xF2, which is not ASCII, so only the failure itself
        // is checked.
        if (c >= 0x20 && c < 0x7F) {
            EXPECT_EQ(status.error().message(), signature_verification_message) << "bit " << bit;
        }
    }
}

TEST_F(Minisign, DifferentKeyIdIsReportedBeforeAnyCryptography) {
    expect_error(verify(other_key_->public_b64, signatures_[false]), ErrorKind::SignatureCheck,
                 signature_key_id_message);
    // Even with a signature that would fail, the key id decides first.
    auto lines = lines_of(signatures_[true]);
    // Alters the first key id byte and zeroes the whole signature from byte 10 on. Both faults are
    // present, so the expected message shows which check runs first.
    lines[1] = edit_line(lines[1], [](std::string& raw) {
        raw[2] = static_cast<char>(raw[2] ^ 1);
        std::fill(raw.begin() + 10, raw.end(), '\0');
    });
    expect_error(verify(key_->public_b64, join(lines)), ErrorKind::SignatureCheck,
                 signature_key_id_message);
}

// One row of the table below. The builders are plain function pointers, so a row's lambdas must
// not capture anything. They run inside the test, because the real key and signatures do not exist
// until the suite is set up.
struct MalformedCase {
    const char* name;
    // Builds the pubkey setting and the signature text from the real ones.
    std::string (*key)(const std::string& key_text, const std::string& key_b64);
    std::string (*signature)(const std::string& signature_text);
    ErrorKind kind;
    std::string_view message;  // empty: the facility's own wording
};

// Leaves the key intact, so the row can fail only because of its signature.
std::string same_key(const std::string&, const std::string& b64) {
    return b64;
}
std::string same_signature(const std::string& text) {
    return text;
}
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
    auto lines = lines_of(text);
    lines[index] = line;
    return join(lines);
}
// alg must be exactly two characters. Any other length would change the size of the key and bring
// the encoding error instead of the algorithm one.
std::string key_alg(const std::string& text, const char* alg) {
    auto lines = lines_of(text);
    lines[1] = edit_line(lines[1], [&](std::string& raw) { raw.replace(0, 2, alg); });
    return to_base64(join(lines));
}

// The kind tells the layers apart. A key setting that is not valid base64 gives Base64Syntax,
// while faults inside the decoded text give SignatureCheck. The empty setting belongs to the
// second group: it decodes without error to a text with no lines.
const MalformedCase malformed_cases[] = {
    {"EmptyKeySetting", [](auto&, auto&) { return std::string(); }, same_signature,
     ErrorKind::SignatureCheck, signature_encoding_message},
    {"KeyNotBase64", [](auto&, auto&) { return std::string("not base64!"); }, same_signature,
     ErrorKind::Base64Syntax, ""},
    // The key id's hex form has no leading zeros, so a key text may need no padding at all;
    // one more newline then makes sure there is some to strip.
    {"KeyUnpadded",
     [](auto& text, auto& b64) {
         // A text whose length is a multiple of three encodes without padding. One byte more
         // leaves two = signs to cut off.
         const std::string padded =
             b64.find('=') != std::string::npos ? b64 : to_base64(text + "\n");
         return padded.substr(0, padded.find('='));
     },
     same_signature, ErrorKind::Base64Syntax, ""},
    {"KeyOneLine", [](auto& text, auto&) { return to_base64(lines_of(text)[0] + "\n"); },
     same_signature, ErrorKind::SignatureCheck, signature_encoding_message},
    {"KeyLineNotBase64", [](auto& text, auto&) { return to_base64(replace_line(text, 1, "RW*Q")); },
     same_signature, ErrorKind::SignatureCheck, signature_encoding_message},
    {"KeyOneByteShort",
     [](auto& text, auto&) {
         // Shortens the decoded bytes and encodes them again, so the base64 stays valid and the
         // length alone is wrong.
         return to_base64(replace_line(
             text, 1, edit_line(lines_of(text)[1], [](std::string& raw) { raw.pop_back(); })));
     },
     same_signature, ErrorKind::SignatureCheck, signature_encoding_message},
    {"KeyAlgorithmUnknown", [](auto& text, auto&) { return key_alg(text, "Ex"); }, same_signature,
     ErrorKind::SignatureCheck, signature_algorithm_message},
    {"KeyAlgorithmLowerE", [](auto& text, auto&) { return key_alg(text, "ed"); }, same_signature,
     ErrorKind::SignatureCheck, signature_algorithm_message},
    {"SignatureEmpty", same_key, [](auto&) { return std::string(); }, ErrorKind::SignatureCheck,
     signature_encoding_message},
    {"SignatureThreeLines", same_key,
     [](auto& text) {
         // Drops the global signature line, which is required even though the first signature is
         // intact.
         auto lines = lines_of(text);
         lines.pop_back();
         return join(lines);
     },
     ErrorKind::SignatureCheck, signature_encoding_message},
    {"SignatureLineTwoShort", same_key,
     [](auto& text) {
         return replace_line(
             text, 1, edit_line(lines_of(text)[1], [](std::string& raw) { raw.pop_back(); }));
     },
     ErrorKind::SignatureCheck, signature_encoding_message},
    {"SignatureLineTwoNotBase64", same_key, [](auto& text) { return replace_line(text, 1, "x"); },
     ErrorKind::SignatureCheck, signature_encoding_message},
    {"TrustedCommentPrefixWithoutSpace", same_key,
     [](auto& text) { return replace_line(text, 2, "trusted comment:release"); },
     ErrorKind::SignatureCheck, signature_encoding_message},
    {"GlobalSignatureLong", same_key,
     [](auto& text) {
         // A byte too many is refused as well: 65 bytes are not cut down to 64.
         return replace_line(
             text, 3, edit_line(lines_of(text)[3], [](std::string& raw) { raw.push_back('\0'); }));
     },
     ErrorKind::SignatureCheck, signature_encoding_message},
    {"SignatureAlgorithmUnknown", same_key,
     [](auto& text) {
         // Changes the second algorithm letter only, leaving the length and key id correct so that
         // the algorithm check is reached.
         return replace_line(text, 1,
                             edit_line(lines_of(text)[1], [](std::string& raw) { raw[1] = 'x'; }));
     },
     ErrorKind::SignatureCheck, signature_algorithm_message},
};

TEST_F(Minisign, MalformedKeysAndSignaturesGetTheirMessages) {
    for (const auto& c : malformed_cases) {
        SCOPED_TRACE(c.name);
        expect_error(verify(c.key(key_text(), key_->public_b64), c.signature(signatures_[false])),
                     c.kind, c.message);
    }
}

TEST_F(Minisign, TextsThatAreNotUtf8AreNamedInTheMessage) {
    // The outer base64 is valid, but the byte 0xFF never occurs in UTF-8, so decoding to text is
    // the step that fails. The message quotes the base64 as it was given.
    const std::string not_text = to_base64("\xff\xfe\n");
    const std::string expected = "The signature " + not_text +
                                 " could not be decoded, please check if it is a valid base64 "
                                 "string. The signature must be the contents of the `.sig` file "
                                 "generated by the Shell bundler, as a string.";
    const auto data = bytes_of(data_text);
    // The bad text is tried first as the key and then as the signature, each time beside a good
    // partner, and both give the same wording.
    expect_error(minisign::verify_release(not_text, to_base64(signatures_[false]), data),
                 ErrorKind::SignatureNotText, expected);
    expect_error(minisign::verify_release(key_->public_b64, not_text, data),
                 ErrorKind::SignatureNotText, expected);
}

TEST_F(Minisign, KeyWithUpperCaseAlgorithmStillVerifies) {
    // The ED letters in the key do not force prehashed mode: a legacy signature still verifies.
    // The key id is untouched, so it still matches.
    EXPECT_TRUE(verify(key_alg(key_text(), "ED"), signatures_[true]).has_value());
}

}  // namespace
}  // namespace orm::updater
