// SPDX-License-Identifier: Apache-2.0
// Work posted to the main loop runs in posting order, in one turn, and what it posts in turn
// waits for the next; end-of-turn work follows the drained work within the same turn.

#include "host/main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orm::host {
namespace {

// Checks the order and timing of posted work by turning GLib's default main context by hand, so
// each case decides when the work runs. The fixture claims the test's thread as the main one and
// empties the context before a case starts, because that context is shared by the whole process
// and could hold leftovers. The cases post closures from this thread or from workers, join the
// workers so their posts are queued, then take one turn or drain until nothing is pending.
class MainLoop : public testing::Test {
  protected:
    void SetUp() override {
        mark_main_thread();
        drain();
    }
    // Runs what is ready now without blocking.
    static void turn() { g_main_context_iteration(nullptr, FALSE); }
    static void drain() {
        while (g_main_context_pending(nullptr)) turn();
    }
};

TEST_F(MainLoop, RunsWorkFromEveryThreadOnceAndInOrder) {
    constexpr int per_thread = 2000;
    std::mutex mutex;
    // One list per thread: order is promised within each poster's own work, and how the three
    // threads interleave is left open.
    std::vector<std::vector<int>> seen(3);
    auto held = std::make_shared<int>(0);
    auto post_all = [&](int thread) {
        for (int i = 0; i < per_thread; ++i) {
            // The thread number and i are copied because both are gone or changed when the closure
            // runs; the rest may be references, since drain() runs before this scope ends.
            post_to_main([&, thread, i, held] {
                EXPECT_TRUE(on_main_thread());
                std::lock_guard lock(mutex);
                seen[static_cast<std::size_t>(thread)].push_back(i);
            });
        }
    };
    std::thread first(post_all, 1), second(post_all, 2);
    post_all(0);
    first.join();
    second.join();
    drain();
    for (const auto& one : seen) {
        ASSERT_EQ(one.size(), std::size_t{per_thread});
        for (int i = 0; i < per_thread; ++i) ASSERT_EQ(one[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(held.use_count(), 1) << "every function is released after it ran";
}

TEST_F(MainLoop, WorkPostedByPostedWorkWaitsForTheNextTurn) {
    std::vector<std::string> ran;
    post_to_main([&] {
        ran.push_back("first");
        post_to_main([&] { ran.push_back("posted by first"); });
    });
    post_to_main([&] { ran.push_back("second"); });
    turn();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    turn();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST_F(MainLoop, TurnEndWorkFollowsTheDrainedWorkInTheSameTurn) {
    std::vector<std::string> ran;
    EXPECT_FALSE(at_turn_end([&] { ran.push_back("outside"); })) << "no drain runs";
    post_to_main([&] {
        ran.push_back("first");
        EXPECT_TRUE(at_turn_end([&] { ran.push_back("end"); }));
    });
    std::thread worker([&] {
        post_to_main([&] {
            ran.push_back("from a worker");
            // Joined inside the posted work, so the drain is still running and only the wrong
            // thread can cause the refusal.
            std::thread([&] { EXPECT_FALSE(at_turn_end([] {})) << "main thread only"; }).join();
        });
    });
    worker.join();
    turn();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "from a worker", "end"}));
    // Shows that the refused "outside" was dropped, not put off to a later turn.
    drain();
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(MainLoop, RunOnMainRunsAtOnceOnTheMainThreadOnly) {
    bool ran = false;
    run_on_main([&] { ran = true; });
    EXPECT_TRUE(ran);
    bool worker_ran = false;
    // The join makes the following check free of a race: the worker has queued the closure, and
    // this thread has not run it yet.
    std::thread([&] { run_on_main([&] { worker_ran = true; }); }).join();
    EXPECT_FALSE(worker_ran);
    drain();
    EXPECT_TRUE(worker_ran);
}

}  // namespace
}  // namespace orm::host
