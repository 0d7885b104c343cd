#pragma once
// Release signatures in the minisign format, checked with libsodium. Public key and signature
// arrive as base64 of the key file and of the .sig file; nothing is trusted until every step
// of verify_release has passed.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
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

// The whole check: key and signature as configured/served (base64), then the file.
Result<void, UpdaterError> verify_release(std::string_view public_key_b64,
                                          std::string_view signature_b64,
                                          std::span<const std::uint8_t> data);

}  // namespace orm::updater::minisign
