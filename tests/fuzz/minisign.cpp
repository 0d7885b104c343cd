// SPDX-License-Identifier: Apache-2.0
// A release key, signature and file, separated by NUL bytes: reading both and verifying.

#include "features/updater/core/minisign.hpp"

#include <span>
#include <string>

#include "base/base64.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;
using namespace orm::updater;

namespace {

std::string base64_of(std::string_view text) {
    return base64::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto parts = fuzz::split(text, std::string_view("\0", 1), 3);
    const std::string_view key_text = parts[0];
    const std::string_view signature_text = parts.size() > 1 ? parts[1] : std::string_view{};
    const std::string_view file = parts.size() > 2 ? parts[2] : std::string_view{};

    (void)minisign::read_public_key(key_text);
    (void)minisign::read_signature(signature_text);
    // The raw input as the configured key: base64 decoding of outside text.
    (void)minisign::decode_text(text);
    (void)minisign::signs_digest(text);

    const std::string key_b64 = base64_of(key_text);
    const std::string signature_b64 = base64_of(signature_text);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const auto plain = minisign::verify_release(key_b64, signature_b64, bytes);

    // The digest taken while downloading must lead to the same verdict as hashing afterwards.
    minisign::FileHasher hasher;
    hasher.update(bytes.first(bytes.size() / 2));
    hasher.update(bytes.subspan(bytes.size() / 2));
    const auto hashed = minisign::verify_release(key_b64, signature_b64, bytes, hasher.finish());
    fuzz::require(plain.has_value() == hashed.has_value(), "digest changes the verdict");
    if (!plain) {
        fuzz::require(plain.error().message() == hashed.error().message(),
                      "digest changes the message");
    }
    return 0;
}
