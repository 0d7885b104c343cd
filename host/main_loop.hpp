#pragma once
// The one way work reaches the GTK main thread from anywhere.

#include <functional>

namespace orm::host {

// Records the calling thread as the main thread (called once, before the loop starts).
void mark_main_thread();
bool on_main_thread();

// Queues `fn` to run on the main loop; safe from any thread. The function is destroyed on the
// main thread after it ran, or with the loop if it never runs.
void post_to_main(std::function<void()> fn);

// Runs `fn` now when already on the main thread, else queues it.
void run_on_main(std::function<void()> fn);

}  // namespace orm::host
