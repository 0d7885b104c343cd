// SPDX-License-Identifier: Apache-2.0
#pragma once
// Read-only store of the embedded front end: key -> Brotli-compressed bytes, plus the
// content-security-policy hash sources computed for each HTML asset.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/assets/embedded_assets.hpp"

namespace orm {

struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string source;  // already a CSP source, e.g. 'sha256-...'
};

class AssetStore {
  public:
    AssetStore() = default;
    explicit AssetStore(std::span<const EmbeddedAsset> assets,
                        std::map<std::string, std::vector<CspHash>> html_hashes = {},
                        std::vector<CspHash> global_hashes = {});

    // Decompresses on every call; a stream that fails to decompress counts as absent.
    std::optional<std::string> get(std::string_view key) const;
    bool contains(std::string_view key) const;
    // The global hashes followed by the asset's own.
    std::vector<CspHash> hashes(std::string_view key) const;
    std::vector<std::string_view> keys() const;

  private:
    std::map<std::string, std::span<const unsigned char>, std::less<>> assets_;
    std::map<std::string, std::vector<CspHash>, std::less<>> html_hashes_;
    std::vector<CspHash> global_hashes_;
};

// Brotli decompression of a complete stream; nullopt when the stream is corrupt or truncated.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

// A Brotli stream that holds `bytes` as stored (uncompressed) meta-blocks: what an asset filled
// in at start-up is kept as, so no encoder runs or stays loaded for it.
std::string brotli_store(std::string_view bytes);

}  // namespace orm
