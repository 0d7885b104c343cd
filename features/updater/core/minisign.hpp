// SPDX-License-Identifier: Apache-2.0
#pragma once
// Release signatures in the minisign format, checked with libsodium. Public key and signature
// arrive as base64 of the key file and of the .sig file; nothing is trusted until every step
// of verify_release has passed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "features/updater/core/updater_error.hpp"

namespace orm::updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
    // "ED": the signature covers the file's BLAKE2b-512 digest instead of the file.
    bool prehashed() const { return algorithm[1] == 'D'; }
};

// Base64 of a text file to that text: the decoder's message, or SignatureNotText naming `b64`.
Result<std::string, UpdaterError> decode_text(std::string_view b64);

// Key file text (not its base64).
Result<PublicKey, UpdaterError> read_public_key(std::string_view text);
// Signature file text (not its base64).
Result<Signature, UpdaterError> read_signature(std::string_view text);

using FileDigest = std::array<std::uint8_t, 64>;

// BLAKE2b-512 of a file fed in pieces, so a prehashed signature's digest is ready when the last
// byte arrives instead of taking another pass over the whole file.
class FileHasher {
  public:
    FileHasher();
    ~FileHasher();
    void update(std::span<const std::uint8_t> bytes);
    FileDigest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the served signature reads as one over the file's digest ("ED"); anything that does
// not read at all is left for verify_release to reject in its own order.
bool signs_digest(std::string_view signature_b64);

// The whole check: key and signature as configured/served (base64), then the file. `digest`, when
// given, is the BLAKE2b-512 of exactly `data`, used instead of hashing it again.
Result<void, UpdaterError> verify_release(std::string_view public_key_b64,
                                          std::string_view signature_b64,
                                          std::span<const std::uint8_t> data,
                                          const std::optional<FileDigest>& digest = std::nullopt);

}  // namespace orm::updater::minisign
