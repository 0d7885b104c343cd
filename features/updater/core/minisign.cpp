// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "base/base64.hpp"
#include "base/url/url.hpp"

namespace orm::updater::minisign {
namespace {

// Checks a release against a minisign public key with libsodium. Base64 text passes through
// decode_text, split_lines and decode_line into a PublicKey or a Signature; verify_release then
// compares their key ids and checks two Ed25519 signatures, one over the file or its digest, the
// other over the first signature and the trusted comment. FileHasher can compute that digest piece
// by piece, and signs_digest tells whether it will be wanted. The first step that fails ends the
// check with its error.
constexpr std::string_view trusted_prefix = "trusted comment: ";

Unexpected<UpdaterError> signature_error(std::string_view message) {
    return fail(UpdaterError::signature_check(message));
}

// Lines end with "\n" or "\r\n"; a final line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A last line without a line feed ends here; going on would wrap npos + 1 to 0, remove
        // nothing and loop forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Insists on exactly N bytes, so the fixed offsets its callers copy from stay in range.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_line(std::string_view b64) {
    auto bytes = base64::decode(b64);
    if (!bytes || bytes->size() != N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

// Refusing every pair but "Ed" and "ED" lets prehashed() decide on the second byte alone.
bool supported_algorithm(const std::array<std::uint8_t, 2>& algorithm) {
    return algorithm[0] == 'E' && (algorithm[1] == 'd' || algorithm[1] == 'D');
}

}  // namespace

Result<std::string, UpdaterError> decode_text(std::string_view b64) {
    auto bytes = base64::decode(b64);
    if (!bytes) return fail(UpdaterError::base64_syntax(std::move(bytes).error()));
    std::string text(bytes->begin(), bytes->end());
    if (!utf8::is_valid(text)) {
        return fail(UpdaterError::signature_not_text(b64));
    }
    return text;
}

Result<PublicKey, UpdaterError> read_public_key(std::string_view text) {
    const auto lines = split_lines(text);
    if (lines.size() < 2) return signature_error(signature_encoding_message);
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 0, 2 and 10
    // below. The line before this one is required but not read.
    const auto raw = decode_line<42>(lines[1]);
    if (!raw) return signature_error(signature_encoding_message);
    PublicKey key;
    std::copy_n(raw->begin(), 2, key.algorithm.begin());
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    if (!supported_algorithm(key.algorithm)) return signature_error(signature_algorithm_message);
    return key;
}

Result<Signature, UpdaterError> read_signature(std::string_view text) {
    const auto lines = split_lines(text);
    if (lines.size() < 4) return signature_error(signature_encoding_message);
    // Same layout as the key, with a 64-byte signature in place of the 32-byte key: 2 + 8 + 64 =
    // 74.
    const auto raw = decode_line<74>(lines[1]);
    if (!raw || !lines[2].starts_with(trusted_prefix))
        return signature_error(signature_encoding_message);
    const auto global = decode_line<64>(lines[3]);
    if (!global) return signature_error(signature_encoding_message);
    Signature signature;
    std::copy_n(raw->begin(), 2, signature.algorithm.begin());
    std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
    // The global signature covers the comment without its prefix or line ending, so exactly these
    // bytes are kept.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    signature.global_signature = *global;
    if (!supported_algorithm(signature.algorithm))
        return signature_error(signature_algorithm_message);
    return signature;
}

struct FileHasher::State {
    crypto_generichash_state hash;
};

FileHasher::FileHasher() : state_(std::make_unique<State>()) {
    // Picks the fastest BLAKE2b code; a library that cannot start fails in verify_release.
    [[maybe_unused]] const int started = sodium_init();
    crypto_generichash_init(&state_->hash, nullptr, 0, std::tuple_size_v<FileDigest>);
}

// Defined here, where State is complete, because unique_ptr cannot delete an incomplete type.
FileHasher::~FileHasher() = default;

void FileHasher::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&state_->hash, bytes.data(), bytes.size());
}

// Finalising ends the hash state, so this is called once, after the last update; another file
// needs a new FileHasher.
FileDigest FileHasher::finish() {
    FileDigest digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    return digest;
}

bool signs_digest(std::string_view signature_b64) {
    auto text = decode_text(signature_b64);
    if (!text) return false;
    auto signature = read_signature(*text);
    return signature && signature->prehashed();
}

Result<void, UpdaterError> verify_release(std::string_view public_key_b64,
                                          std::string_view signature_b64,
                                          std::span<const std::uint8_t> data,
                                          const std::optional<FileDigest>& digest) {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return signature_error(signature_verification_message);

    auto key_text = decode_text(public_key_b64);
    if (!key_text) return fail(std::move(key_text).error());
    auto key = read_public_key(*key_text);
    if (!key) return fail(std::move(key).error());

    auto signature_text = decode_text(signature_b64);
    if (!signature_text) return fail(std::move(signature_text).error());
    auto signature = read_signature(*signature_text);
    if (!signature) return fail(std::move(signature).error());

    // Gives a signature from another key its own message. The ids are not covered by either
    // signature, so a match proves nothing until both checks below pass.
    if (key->key_id != signature->key_id) return signature_error(signature_key_id_message);

    // Declared outside the branch because signed_bytes may point into it until the signature has
    // been checked.
    FileDigest file_digest{};
    std::span<const std::uint8_t> signed_bytes = data;
    if (signature->prehashed()) {
        if (digest) {
            // The data is not read on this path, so the digest must come from these very bytes.
            file_digest = *digest;
        } else {
            crypto_generichash(file_digest.data(), file_digest.size(), data.data(), data.size(),
                               nullptr, 0);
        }
        signed_bytes = file_digest;
    }
    if (crypto_sign_verify_detached(signature->signature.data(), signed_bytes.data(),
                                    signed_bytes.size(), key->key.data()) != 0) {
        return signature_error(signature_verification_message);
    }

    // The signed message is the 64 signature bytes followed by the comment, so a 20-byte comment
    // makes 84 bytes. This binds the comment to this release's signature: one taken from another
    // release fails.
    std::vector<std::uint8_t> global_message(signature->signature.begin(),
                                             signature->signature.end());
    global_message.insert(global_message.end(), signature->trusted_comment.begin(),
                          signature->trusted_comment.end());
    if (crypto_sign_verify_detached(signature->global_signature.data(), global_message.data(),
                                    global_message.size(), key->key.data()) != 0) {
        return signature_error(signature_verification_message);
    }
    return {};
}

}  // namespace orm::updater::minisign
