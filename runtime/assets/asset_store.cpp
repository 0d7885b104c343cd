// SPDX-License-Identifier: Apache-2.0
#include "runtime/assets/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orm {

// Keeps embedded assets compressed in memory and unpacks one each time it is requested. The
// constructor indexes the assets by key but holds only spans of their bytes, so that storage must
// outlive the store. A lookup passes the stored stream to the decoder, which wants the complete
// stream in one piece. The storing function goes the other way and wraps plain bytes in a stream
// the same decoder can read.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    std::string out;
    const uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    uint8_t buffer[16384];
    for (;;) {
        uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the call that reports success can also
        // deliver the last bytes. available_out counts the unused tail of the buffer.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the stream mean the data is not what was stored.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Continues the for loop with an emptied buffer; next_in and available_in keep
                // their place in the input.
                continue;
            // The whole input was offered at the start, so a request for more means the stream is
            // cut short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

std::string brotli_store(std::string_view bytes) {
    // Bits are written from the least significant end of each byte. The window (16 bits, one
    // 0 bit) only bounds back-references, of which stored meta-blocks have none.
    constexpr std::size_t block = 65536;  // the most four length nibbles hold
    std::string out;
    out.reserve(bytes.size() + (bytes.size() / block + 2) * 3);
    // The window bit occurs once per stream. Empty input never enters the loop, so the closing
    // byte carries it.
    bool window_bit = true;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::size_t length = std::min(block, bytes.size() - at);
        // [WBITS=16: 0] ISLAST=0, MNIBBLES=4: 00, MLEN-1 in 16 bits, ISUNCOMPRESSED=1, then
        // zeros to the byte boundary (21 or 20 bits, so three bytes either way).
        const unsigned shift = window_bit ? 1 : 0;
        // The loop condition keeps length at 1 or more, so length - 1 cannot wrap. A first block
        // of 5 bytes gives (4 << 4) | (1 << 20) = 0x100040, written as 40 00 10.
        const std::uint32_t header =
            (static_cast<std::uint32_t>(length - 1) << (3 + shift)) | (1u << (19 + shift));
        out.push_back(static_cast<char>(header & 0xff));
        out.push_back(static_cast<char>((header >> 8) & 0xff));
        out.push_back(static_cast<char>((header >> 16) & 0xff));
        out.append(bytes.substr(at, length));
        window_bit = false;
    }
    // [WBITS=16: 0] ISLAST=1, ISLASTEMPTY=1.
    out.push_back(static_cast<char>(window_bit ? 0x06 : 0x03));
    return out;
}

AssetStore::AssetStore(std::span<const EmbeddedAsset> assets,
                       std::map<std::string, std::vector<CspHash>> html_hashes,
                       std::vector<CspHash> global_hashes)
    : global_hashes_(std::move(global_hashes)) {
    for (const auto& asset : assets) {
        // Assets with an empty key are skipped, and emplace keeps the first of two equal keys.
        if (!asset.key.empty()) assets_.emplace(std::string(asset.key), asset.data);
    }
    for (auto& [key, list] : html_hashes) html_hashes_.emplace(key, std::move(list));
}

std::optional<std::string> AssetStore::get(std::string_view key) const {
    const auto it = assets_.find(key);
    if (it == assets_.end()) return std::nullopt;
    return brotli_decompress(it->second);
}

bool AssetStore::contains(std::string_view key) const {
    return assets_.find(key) != assets_.end();
}

std::vector<CspHash> AssetStore::hashes(std::string_view key) const {
    std::vector<CspHash> out = global_hashes_;
    // A key without its own hashes, known or not, still gets the global ones.
    if (const auto it = html_hashes_.find(key); it != html_hashes_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// The views point into the map's own keys, so they must not outlive the store.
std::vector<std::string_view> AssetStore::keys() const {
    std::vector<std::string_view> out;
    out.reserve(assets_.size());
    for (const auto& [key, data] : assets_) out.emplace_back(key);
    return out;
}

}  // namespace orm
