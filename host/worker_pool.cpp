// SPDX-License-Identifier: Apache-2.0
#include "host/worker_pool.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace orm::host {

namespace {

// Runs callables on one shared GLib thread pool. Each push hands a heap-allocated name and
// callable to a worker, which takes ownership, runs the callable and frees both whether or not it
// throws. Nothing is returned to the caller, so a task has to deliver its own result.
struct Task {
    std::string name;
    std::function<void()> run;
};

void report_failure(const std::string& name, const char* what) {
    std::fprintf(stderr, "warning: background task `%s` failed: %s\n", name.c_str(), what);
    std::fflush(stderr);
}

void run_task(gpointer data, gpointer) {
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    // A failing task has already answered or never will; it must not take the pool down.
    try {
        task->run();
    } catch (const std::exception& e) {
        report_failure(task->name, e.what());
    } catch (...) {
        report_failure(task->name, "unknown exception");
    }
}

GThreadPool* pool() {
    // Created on first use; the language makes concurrent first calls wait for one initialisation.
    // A single-processor machine still gets two threads.
    static GThreadPool* shared = [] {
        const int threads = std::max(2, static_cast<int>(g_get_num_processors()));
        return g_thread_pool_new(run_task, nullptr, threads, FALSE, nullptr);
    }();
    return shared;
}

}  // namespace

void run_in_background(std::string name, std::function<void()> task) {
    g_thread_pool_push(pool(), new Task{std::move(name), std::move(task)}, nullptr);
}

}  // namespace orm::host
