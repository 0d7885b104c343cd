// SPDX-License-Identifier: Apache-2.0
// Download progress on its way to the page: the bytes each message becomes, and the relay that
// keeps a busy page from holding up the transfer.

#include "features/updater/core/download_progress.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "features/updater/updater_plugin.hpp"

namespace orm::updater {
namespace {

TEST(DownloadProgress, EachMessageBecomesThePagesJsonText) {
    const struct {
        DownloadProgress message;
        const char* json;
    } cases[] = {
        {DownloadProgress::started(10), R"({"event":"Started","data":{"contentLength":10}})"},
        {DownloadProgress::started(18446744073709551615u),
         R"({"event":"Started","data":{"contentLength":18446744073709551615}})"},
        {DownloadProgress::started(std::nullopt),
         R"({"event":"Started","data":{"contentLength":null}})"},
        {DownloadProgress::progress(16384), R"({"event":"Progress","data":{"chunkLength":16384}})"},
        {DownloadProgress::finished(), R"({"event":"Finished"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(features::progress_message_json(c.message), c.json);
}

std::vector<DownloadProgress> drain(ProgressRelay& relay) {
    std::vector<DownloadProgress> out;
    while (auto message = relay.next()) out.push_back(*message);
    return out;
}

TEST(ProgressRelay, MergesOnlyQueuedProgressIntoOne) {
    ProgressRelay relay;
    relay.push(DownloadProgress::started(5000));
    for (int i = 0; i < 1000; ++i) relay.push(DownloadProgress::progress(5));
    relay.push(DownloadProgress::finished());
    relay.close();
    EXPECT_EQ(drain(relay), (std::vector<DownloadProgress>{DownloadProgress::started(5000),
                                                           DownloadProgress::progress(5000),
                                                           DownloadProgress::finished()}));

    // What the consumer already took is never added to; later chunks start a new message.
    ProgressRelay taken;
    taken.push(DownloadProgress::started(std::nullopt));
    taken.push(DownloadProgress::progress(3));
    ASSERT_EQ(taken.next(), DownloadProgress::started(std::nullopt));
    ASSERT_EQ(taken.next(), DownloadProgress::progress(3));
    taken.push(DownloadProgress::progress(4));
    taken.push(DownloadProgress::progress(6));
    taken.close();
    taken.push(DownloadProgress::progress(100));  // after close: dropped
    EXPECT_EQ(drain(taken), (std::vector<DownloadProgress>{DownloadProgress::progress(10)}));
}

// A consumer stuck on a page that takes nothing: the producer still finishes, the queue stays
// small, and once the page takes messages again their lengths add up to every byte.
TEST(ProgressRelay, AStuckConsumerNeverHoldsUpTheProducer) {
    ProgressRelay relay;
    std::promise<void> page_free;
    auto page = page_free.get_future().share();
    std::vector<DownloadProgress> received;
    std::thread consumer([&] {
        while (auto message = relay.next()) {
            if (received.empty()) page.wait();
            received.push_back(*message);
        }
    });
    constexpr std::uint64_t chunks = 200'000;
    relay.push(DownloadProgress::started(chunks));
    for (std::uint64_t i = 0; i < chunks; ++i) relay.push(DownloadProgress::progress(1));
    relay.push(DownloadProgress::finished());
    relay.close();
    page_free.set_value();
    consumer.join();

    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received.front(), DownloadProgress::started(chunks));
    EXPECT_EQ(received.back(), DownloadProgress::finished());
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < received.size(); ++i) {
        ASSERT_EQ(received[i].event, DownloadProgress::Event::Progress);
        sum += received[i].chunk_length;
    }
    EXPECT_EQ(sum, chunks);
    // Everything after the Started piled up while the page was busy: one merged message.
    EXPECT_EQ(received.size(), 3u);
}

}  // namespace
}  // namespace orm::updater
