// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/core/channel_backlog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace orm {
namespace {

// The main thread and the page as the test drives them: work queued for the main thread runs
// when the test says, and a batch stays with the page until the test completes it.
struct FakeMain {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    std::vector<std::vector<std::string>> batches;
    std::deque<std::function<void()>> running;  // batches the page has not finished
    bool page_gone = false;
    bool drop_work = false;  // the host went away: queued work is destroyed unrun

    std::shared_ptr<ChannelBacklog> backlog(ChannelBacklogLimits limits = {}) {
        return ChannelBacklog::make(
            [this](std::function<void()> fn) {
                if (drop_work) return;
                std::lock_guard lock(mutex);
                work.push_back(std::move(fn));
            },
            [this](std::vector<std::string> scripts, std::function<void()> done) {
                if (page_gone) return false;
                batches.push_back(std::move(scripts));
                running.push_back(std::move(done));
                return true;
            },
            [this] { return std::this_thread::get_id() != main_id; }, limits);
    }

    // One turn: queued work, then the page finishing what it had.
    bool turn() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(work);
        }
        auto finished = std::move(running);
        running.clear();
        for (auto& fn : now) fn();
        for (auto& done : finished) done();
        return !now.empty() || !finished.empty();
    }

    std::vector<std::string> delivered() const {
        std::vector<std::string> all;
        for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }

    std::thread::id main_id = std::this_thread::get_id();
};

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("m" + std::to_string(i));
    return out;
}

TEST(ChannelBacklog, WhatPilesUpGoesAsOneBatchAndOneBatchAtATime) {
    FakeMain main;
    auto backlog = main.backlog();
    for (const auto& m : numbered(0, 5)) backlog->push(m);
    EXPECT_TRUE(main.batches.empty());  // nothing reaches the page outside the main loop
    main.turn();
    ASSERT_EQ(main.batches.size(), 1u);
    EXPECT_EQ(main.batches[0], numbered(0, 5));

    // While the page runs a batch, later messages wait for it, however many turns pass.
    for (const auto& m : numbered(5, 8)) backlog->push(m);
    {
        std::lock_guard lock(main.mutex);
        auto work = std::move(main.work);
        main.work.clear();
        EXPECT_TRUE(work.empty());
    }
    EXPECT_EQ(main.batches.size(), 1u);
    main.turn();  // the page finished the first batch
    ASSERT_EQ(main.batches.size(), 2u);
    EXPECT_EQ(main.batches[1], numbered(5, 8));
    main.turn();
    EXPECT_FALSE(main.turn());
    EXPECT_EQ(backlog->pending(), 0u);

    // Idle again: the next message starts afresh.
    backlog->push("m8");
    main.turn();
    EXPECT_EQ(main.delivered(), numbered(0, 9));
}

TEST(ChannelBacklog, ASenderFarAheadWaitsAndEveryMessageArrivesInOrder) {
    const struct {
        const char* name;
        ChannelBacklogLimits limits;
        std::size_t most_per_batch;
    } cases[] = {
        {"by count", {16, std::size_t{1} << 20}, 16},
        {"by size", {100000, 40}, 10},  // "m" and 3 digits: 4 bytes each
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMain main;
        auto backlog = main.backlog(c.limits);
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            for (const auto& m : numbered(100, 1000)) backlog->push(m);
            backlog->wait_until_delivered();
            sent = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sent && std::chrono::steady_clock::now() < deadline) {
            EXPECT_LE(backlog->pending(), c.most_per_batch);
            if (!main.turn()) std::this_thread::yield();
        }
        sender.join();
        EXPECT_EQ(main.delivered(), numbered(100, 1000));
        for (const auto& batch : main.batches) EXPECT_LE(batch.size(), c.most_per_batch);
        EXPECT_GT(main.batches.size(), 900 / c.most_per_batch - 1);
    }
}

TEST(ChannelBacklog, TheMainThreadNeverWaits) {
    FakeMain main;
    auto backlog = main.backlog({4, std::size_t{1} << 20});
    for (const auto& m : numbered(0, 50)) backlog->push(m);
    backlog->wait_until_delivered();
    while (main.turn()) {
    }
    EXPECT_EQ(main.delivered(), numbered(0, 50));
}

// A sender must not wait forever for a page or host that is gone.
TEST(ChannelBacklog, AGonePageOrHostReleasesTheSender) {
    for (const bool host_gone : {false, true}) {
        SCOPED_TRACE(host_gone ? "host gone" : "page gone");
        FakeMain main;
        main.page_gone = !host_gone;
        main.drop_work = host_gone;
        auto backlog = main.backlog({4, std::size_t{1} << 20});
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            for (const auto& m : numbered(0, 100)) backlog->push(m);
            backlog->wait_until_delivered();
            sent = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sent && std::chrono::steady_clock::now() < deadline) {
            if (!main.turn()) std::this_thread::yield();
        }
        sender.join();
        EXPECT_TRUE(main.batches.empty());
        EXPECT_EQ(backlog->pending(), 0u);
    }
}

}  // namespace
}  // namespace orm
