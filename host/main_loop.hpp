// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way work reaches the GTK main thread from anywhere, and the lease that keeps deferred
// work away from what has gone in the meantime.

#include <functional>
#include <memory>
#include <utility>

namespace orm::host {

// Owned by something deferred work may touch (a web view's record, a window's, the host) and
// destroyed with it on the main thread. Work posted with one of its guards does nothing once the
// lease is gone.
class Lease {
  public:
    class Guard {
      public:
        // Guards nothing: work posted with it never runs.
        Guard() = default;
        // Meaningful on the main thread only, where leases end.
        bool alive() const { return !token_.expired(); }

      private:
        friend class Lease;
        explicit Guard(std::weak_ptr<const int> token) : token_(std::move(token)) {}
        std::weak_ptr<const int> token_;
    };

    Lease() = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Any thread, while the owner is alive.
    Guard guard() const { return Guard(token_); }

  private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

// Records the calling thread as the main thread (called once, before the loop starts).
void mark_main_thread();
bool on_main_thread();

// Queues `fn` to run on the main loop; safe from any thread. What is queued runs in order, all
// of it in one turn of the loop. The function is destroyed on the main thread after it ran.
void post_to_main(std::function<void()> fn);
// The same for work that touches what `guard` watches: when its lease is gone by the time the
// loop gets there, `fn` is only destroyed.
void post_to_main(Lease::Guard guard, std::function<void()> fn);

// Runs `fn` now when already on the main thread, else queues it. Run in place, it is called as
// it was passed, not wrapped in a std::function first.
template <class F>
void run_on_main(F&& fn) {
    if (on_main_thread()) {
        std::forward<F>(fn)();
    } else {
        post_to_main(std::function<void()>(std::forward<F>(fn)));
    }
}
template <class F>
void run_on_main(Lease::Guard guard, F&& fn) {
    if (on_main_thread()) {
        if (guard.alive()) std::forward<F>(fn)();
    } else {
        post_to_main(std::move(guard), std::function<void()>(std::forward<F>(fn)));
    }
}

// While the main loop runs queued work, adds `fn` to run once that work is done, in the same
// turn (batches its work filled go out at once); elsewhere returns false and does nothing.
bool at_turn_end(std::function<void()> fn);

}  // namespace orm::host
