// SPDX-License-Identifier: Apache-2.0
#pragma once
// Channel messages on their way to a page. A fast sender, such as a download reporting every
// chunk the network hands it, would otherwise queue one script per message for the main thread
// without bound. Here the messages that pile up go to the page together as one batch, only one
// batch is with the page at a time, and a sender that gets too far ahead waits for room.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orm {

// How far a sender may get ahead of its page before it waits.
struct ChannelBacklogLimits {
    std::size_t messages = 4096;
    std::size_t bytes = std::size_t{1} << 20;  // of script text
};

class ChannelBacklog : public std::enable_shared_from_this<ChannelBacklog> {
  public:
    // Runs work on the main thread. Work destroyed without having run (its host went away)
    // ends the backlog: nothing more is delivered and no sender waits.
    using Schedule = std::function<void(std::function<void()>)>;
    // On the main thread: hands one batch of scripts, in order, to the page and calls `done` on
    // the main thread once the page has run it. False: the page is gone, which ends the backlog.
    // A `done` destroyed without being called ends it too.
    using Deliver =
        std::function<bool(std::vector<std::string> scripts, std::function<void()> done)>;
    // Whether the calling thread may block (never the main thread, which drains the backlog).
    using MayWait = std::function<bool()>;

    static std::shared_ptr<ChannelBacklog> make(Schedule schedule, Deliver deliver,
                                                MayWait may_wait, ChannelBacklogLimits limits = {});

    // Any thread; scripts reach the page in the order pushed. Waits while the undelivered
    // scripts are over the limits, where the thread may wait.
    void push(std::string script);

    // Waits until the page has run everything pushed so far, where the thread may wait.
    void wait_until_delivered();

    // Undelivered scripts right now, for observing.
    std::size_t pending() const;

  private:
    ChannelBacklog(Schedule schedule, Deliver deliver, MayWait may_wait,
                   ChannelBacklogLimits limits);
    class Ticket;
    void drain();
    void delivered();
    void close();
    bool full() const;  // with the lock held

    Schedule schedule_;
    Deliver deliver_;
    MayWait may_wait_;
    const ChannelBacklogLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::vector<std::string> pending_;
    std::size_t pending_bytes_ = 0;
    bool busy_ = false;  // a drain is scheduled or a batch is with the page
    bool closed_ = false;
};

}  // namespace orm
