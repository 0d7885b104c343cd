#include "host/main_loop.hpp"

#include <glib.h>

#include <thread>

namespace orm::host {

namespace {
std::thread::id main_thread_id;
}

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

void post_to_main(std::function<void()> fn) {
    auto* data = new std::function<void()>(std::move(fn));
    // An idle source is always queued, even from the main thread, so posting never re-enters.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer user_data) -> gboolean {
            (*static_cast<std::function<void()>*>(user_data))();
            return G_SOURCE_REMOVE;
        },
        data, [](gpointer user_data) { delete static_cast<std::function<void()>*>(user_data); });
}

void post_to_main(Lease::Guard guard, std::function<void()> fn) {
    post_to_main([guard = std::move(guard), fn = std::move(fn)] {
        if (guard.alive()) fn();
    });
}

void run_on_main(std::function<void()> fn) {
    if (on_main_thread()) {
        fn();
    } else {
        post_to_main(std::move(fn));
    }
}

void run_on_main(Lease::Guard guard, std::function<void()> fn) {
    if (on_main_thread()) {
        if (guard.alive()) fn();
    } else {
        post_to_main(std::move(guard), std::move(fn));
    }
}

}  // namespace orm::host
