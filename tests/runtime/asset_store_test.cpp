// SPDX-License-Identifier: Apache-2.0
#include "runtime/assets/asset_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/brotli_assets.hpp"

namespace orm {
namespace {

using test::AssetTable;
using test::brotli_compress;

// Builds asset stores from Brotli streams made in the test and checks what lookups give back.
// AssetTable collects the entries and hands out a store, whose get() decompresses on request and
// yields nothing for a missing key or a stream that cannot be decoded. Further tests check that
// brotli_store output decodes to its input, and in which order hashes() joins global and page
// sources.
TEST(AssetStore, DecompressesEveryCallIncludingLargeAndEmptyAssets) {
    // Larger than the decoder's output buffer, and poorly compressible, so the stream is
    // decoded in several rounds.
    std::string large;
    unsigned state = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A linear congruential step on an unsigned value, where wraparound is defined, so the
        // text is the same on each run. The letter comes from the upper bits because the low bits
        // of such a generator repeat in short cycles.
        state = state * 1103515245u + 12345u;
        large += static_cast<char>('a' + (state >> 16) % 26);
    }
    AssetTable table;
    table.add("/index.html", "<!doctype html><p>hi</p>")
        .add("/big.js", large)
        .add("/empty.txt", "");
    const AssetStore store = table.store();

    // The second round shows that a lookup does not use up or change the stored stream.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(store.get("/index.html"), "<!doctype html><p>hi</p>");
        EXPECT_EQ(store.get("/big.js"), large);
        // An empty file is a present asset, not a missing one.
        ASSERT_TRUE(store.get("/empty.txt").has_value());
        EXPECT_EQ(*store.get("/empty.txt"), "");
    }
    EXPECT_FALSE(store.get("/missing.html"));
    EXPECT_FALSE(store.get("index.html")) << "keys are absolute URL paths";

    auto keys = store.keys();
    // Sorted so that the check does not depend on the order in which the store returns its keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string_view>{"/big.js", "/empty.txt", "/index.html"}));
}

TEST(AssetStore, StreamThatFailsToDecompressCountsAsAbsent) {
    const auto good = brotli_compress("<!doctype html><title>page</title>" + std::string(300, 'x'));
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto trailing = good;
    // These bytes follow a complete stream. The page in front of them is intact, yet the leftover
    // input makes the whole entry count as absent.
    trailing.push_back(0x00);
    trailing.push_back(0x42);

    struct Case {
        const char* name;
        std::vector<unsigned char> stream;
    };
    const Case cases[] = {
        {"corrupt", test::corrupt(good)},
        {"truncated", truncated},
        {"followed by stray bytes", trailing},
        {"no bytes at all", {}},
    };
    for (const auto& c : cases) {
        AssetTable table;
        table.add_stream("/index.html", c.stream);
        const AssetStore store = table.store();
        // The key stays listed although its stream is broken, so contains() does not promise that
        // get() has a value.
        EXPECT_TRUE(store.contains("/index.html")) << c.name;
        EXPECT_FALSE(store.get("/index.html").has_value()) << c.name;
    }
}

TEST(AssetStore, StoredStreamsDecodeToTheirBytes) {
    // Sizes around the 64 KiB meta-block limit, and bytes that look like stream headers.
    std::string binary;
    // The factor is odd, so the low byte runs through all 256 values before it repeats. The
    // largest product, about 554 million, still fits an int.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) & 0xff);
    const std::size_t sizes[] = {0, 1, 968, 65535, 65536, 65537, 131072, 70000};
    for (const std::size_t size : sizes) {
        // 131072 is the one size beyond the 70000 generated bytes; its last 61072 bytes are filled
        // with 0x06.
        const std::string bytes = binary.size() >= size
                                      ? binary.substr(0, size)
                                      : binary + std::string(size - binary.size(), '\x06');
        const std::string stream = brotli_store(bytes);
        EXPECT_EQ(brotli_decompress(
                      {reinterpret_cast<const unsigned char*>(stream.data()), stream.size()}),
                  bytes)
            << size << " bytes";
    }
}

TEST(AssetStore, HashesListGlobalSourcesBeforeThePagesOwn) {
    AssetTable table;
    table.add("/index.html", "a").add("/other.html", "b");
    // The first argument maps a page to its own hashes, the second holds the global ones.
    const AssetStore store = table.store({{"/index.html",
                                           {{CspHash::Kind::Script, "'sha256-page-script'"},
                                            {CspHash::Kind::Style, "'sha256-page-style'"}}}},
                                         {{CspHash::Kind::Script, "'sha256-global'"}});

    auto sources = [](const std::vector<CspHash>& hashes) {
        std::vector<std::string> out;
        for (const auto& h : hashes) out.push_back(h.source);
        return out;
    };
    EXPECT_EQ(sources(store.hashes("/index.html")),
              (std::vector<std::string>{"'sha256-global'", "'sha256-page-script'",
                                        "'sha256-page-style'"}));
    // A page without an entry of its own still gets the global sources.
    EXPECT_EQ(sources(store.hashes("/other.html")), (std::vector<std::string>{"'sha256-global'"}));
    EXPECT_TRUE(AssetStore().hashes("/index.html").empty());
}

}  // namespace
}  // namespace orm
