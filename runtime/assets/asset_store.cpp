#include "runtime/assets/asset_store.hpp"

#include <brotli/decode.h>

#include <memory>

namespace orm {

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
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the stream mean the data is not what was stored.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

AssetStore::AssetStore(std::span<const EmbeddedAsset> assets,
                       std::map<std::string, std::vector<CspHash>> html_hashes,
                       std::vector<CspHash> global_hashes)
    : global_hashes_(std::move(global_hashes)) {
    for (const auto& asset : assets) {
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
    if (const auto it = html_hashes_.find(key); it != html_hashes_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

std::vector<std::string_view> AssetStore::keys() const {
    std::vector<std::string_view> out;
    out.reserve(assets_.size());
    for (const auto& [key, data] : assets_) out.emplace_back(key);
    return out;
}

}  // namespace orm
