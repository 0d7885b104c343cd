// SPDX-License-Identifier: Apache-2.0
#include "host/main_loop.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace orm::host {

namespace {

std::thread::id main_thread_id;

// Work for the main thread waits in one queue that a single idle source drains: a burst of
// answers from the workers costs one wake-up of the loop, not one each.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool scheduled = false;  // an idle source will drain the queue
};

MainQueue& main_queue() {
    static auto* queue = new MainQueue;  // never destroyed: workers may post during exit
    return *queue;
}

// Functions that end the current drain, once what it ran has had its say (see at_turn_end).
std::vector<std::function<void()>>* turn_end_hooks = nullptr;

gboolean drain_main_queue(gpointer) {
    MainQueue& queue = main_queue();
    std::size_t budget;
    {
        std::lock_guard lock(queue.mutex);
        budget = queue.items.size();
    }
    std::vector<std::function<void()>> hooks;
    auto* outer_hooks = turn_end_hooks;
    turn_end_hooks = &hooks;
    // What is posted while this runs waits for the next turn, so work that posts work cannot keep
    // the loop from its other sources.
    for (; budget > 0; --budget) {
        std::function<void()> fn;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.items.empty()) break;
            fn = std::move(queue.items.front());
            queue.items.pop_front();
        }
        fn();
    }
    turn_end_hooks = outer_hooks;
    for (auto& hook : hooks) hook();

    std::lock_guard lock(queue.mutex);
    if (!queue.items.empty()) return G_SOURCE_CONTINUE;
    queue.scheduled = false;
    return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

void post_to_main(std::function<void()> fn) {
    MainQueue& queue = main_queue();
    {
        std::lock_guard lock(queue.mutex);
        queue.items.push_back(std::move(fn));
        if (queue.scheduled) return;
        queue.scheduled = true;
    }
    // Always queued, even from the main thread, so posting never re-enters.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, nullptr, nullptr);
}

void post_to_main(Lease::Guard guard, std::function<void()> fn) {
    post_to_main([guard = std::move(guard), fn = std::move(fn)] {
        if (guard.alive()) fn();
    });
}

bool at_turn_end(std::function<void()> fn) {
    if (!turn_end_hooks || !on_main_thread()) return false;
    turn_end_hooks->push_back(std::move(fn));
    return true;
}

}  // namespace orm::host
