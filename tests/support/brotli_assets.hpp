// SPDX-License-Identifier: Apache-2.0
#pragma once
// Small in-test asset tables: content is Brotli-compressed here, so a test can also store a
// stream that is corrupt, truncated or followed by stray bytes.

#include <brotli/encode.h>

#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/local_scheme/core/scheme_types.hpp"
#include "runtime/assets/asset_store.hpp"

namespace orm::test {

inline std::vector<unsigned char> brotli_compress(std::string_view content) {
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
    if (size == 0) size = content.size() + 64;
    std::vector<unsigned char> out(size);
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               content.size(), reinterpret_cast<const uint8_t*>(content.data()),
                               &size, out.data())) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

class AssetTable {
  public:
    AssetTable& add(std::string key, std::string_view content) {
        return add_stream(std::move(key), brotli_compress(content));
    }

    // Stores the bytes as they are, for streams that must not decompress.
    AssetTable& add_stream(std::string key, std::vector<unsigned char> stream) {
        keys_.push_back(std::move(key));
        streams_.push_back(std::move(stream));
        assets_.push_back({keys_.back(), streams_.back()});
        return *this;
    }

    AssetStore store(std::map<std::string, std::vector<CspHash>> html_hashes = {},
                     std::vector<CspHash> global_hashes = {}) const {
        return AssetStore(assets_, std::move(html_hashes), std::move(global_hashes));
    }

    std::span<const EmbeddedAsset> assets() const { return assets_; }

  private:
    // Deques keep element addresses stable, so the spans handed out stay valid.
    std::deque<std::string> keys_;
    std::deque<std::vector<unsigned char>> streams_;
    std::vector<EmbeddedAsset> assets_;
};

inline std::vector<unsigned char> corrupt(std::vector<unsigned char> stream) {
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<unsigned char>(stream[i] ^ 0x5a);
    return stream;
}

// The header's value, or nullopt when the response lacks it.
inline std::optional<std::string> header_value(const SchemeResponse& response,
                                               std::string_view name) {
    if (const std::string* value = response.header(name)) return *value;
    return std::nullopt;
}

}  // namespace orm::test
