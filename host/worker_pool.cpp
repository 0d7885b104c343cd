#include "host/worker_pool.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace orm::host {

namespace {

void run_task(gpointer data, gpointer) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    try {
        (*task)();
    } catch (const std::exception&) {
        // A failing task has already answered or will be dropped; it never takes the pool down.
    } catch (...) {
    }
}

GThreadPool* pool() {
    static GThreadPool* shared = [] {
        const int threads = std::max(2, static_cast<int>(g_get_num_processors()));
        return g_thread_pool_new(run_task, nullptr, threads, FALSE, nullptr);
    }();
    return shared;
}

}  // namespace

void run_in_background(std::function<void()> task) {
    g_thread_pool_push(pool(), new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace orm::host
