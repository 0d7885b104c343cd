// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/core/channel_backlog.hpp"

#include <utility>

namespace orm {

// Work handed to the main thread that ends the backlog unless it ran: a host that went away
// drops its queued work, and no sender may wait for it forever.
class ChannelBacklog::Ticket {
  public:
    Ticket(std::shared_ptr<ChannelBacklog> backlog, void (ChannelBacklog::*action)())
        : backlog_(std::move(backlog)), action_(action) {}
    ~Ticket() {
        // run() empties backlog_, so only a ticket destroyed without having run closes the
        // backlog.
        if (backlog_) backlog_->close();
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    void run() {
        // Moving the pointer out disarms the destructor and makes a second run do nothing.
        auto backlog = std::move(backlog_);
        if (backlog) ((*backlog).*action_)();
    }

    static std::function<void()> wrap(std::shared_ptr<ChannelBacklog> backlog,
                                      void (ChannelBacklog::*action)()) {
        // std::function needs a copyable target, so all its copies share one ticket, which dies
        // with the last of them.
        auto ticket = std::make_shared<Ticket>(std::move(backlog), action);
        return [ticket] { ticket->run(); };
    }

  private:
    std::shared_ptr<ChannelBacklog> backlog_;
    void (ChannelBacklog::*action_)();
};

ChannelBacklog::ChannelBacklog(Schedule schedule, Deliver deliver, MayWait may_wait,
                               ChannelBacklogLimits limits)
    : schedule_(std::move(schedule)),
      deliver_(std::move(deliver)),
      may_wait_(std::move(may_wait)),
      limits_(limits) {}

std::shared_ptr<ChannelBacklog> ChannelBacklog::make(Schedule schedule, Deliver deliver,
                                                     MayWait may_wait,
                                                     ChannelBacklogLimits limits) {
    return std::shared_ptr<ChannelBacklog>(
        new ChannelBacklog(std::move(schedule), std::move(deliver), std::move(may_wait), limits));
}

bool ChannelBacklog::full() const {
    return pending_.size() >= limits_.messages || pending_bytes_ >= limits_.bytes;
}

void ChannelBacklog::push(std::string script) {
    bool start = false;
    {
        std::unique_lock lock(mutex_);
        if (closed_) return;
        pending_bytes_ += script.size();
        pending_.push_back(std::move(script));
        // Only a push that finds the backlog idle schedules a drain; the others add to pending_
        // and go with a later batch.
        start = !busy_;
        busy_ = true;
    }
    // Called without the lock: a schedule that ran or dropped the work at once would lock the
    // mutex again in drain or close.
    if (start) schedule_(Ticket::wrap(shared_from_this(), &ChannelBacklog::drain));
    if (!may_wait_ || !may_wait_()) return;
    std::unique_lock lock(mutex_);
    // The wait comes after queuing, so a single script larger than the byte limit still goes out
    // instead of waiting for room that cannot come.
    room_.wait(lock, [&] { return closed_ || !full(); });
}

void ChannelBacklog::wait_until_delivered() {
    if (!may_wait_ || !may_wait_()) return;
    std::unique_lock lock(mutex_);
    // busy_ falls only when a drain finds nothing pending, so scripts pushed meanwhile by other
    // threads prolong this wait.
    room_.wait(lock, [&] { return closed_ || !busy_; });
}

std::size_t ChannelBacklog::pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// Each batch's done call leads through delivered() back here, and busy_ stays true until a pass
// finds nothing pending.
void ChannelBacklog::drain() {
    std::vector<std::string> batch;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (pending_.empty()) {
            busy_ = false;
            room_.notify_all();
            return;
        }
        batch.swap(pending_);
        pending_bytes_ = 0;
    }
    // The batch has left pending_, so senders may fill it again while the page runs this one.
    room_.notify_all();
    if (!deliver_(std::move(batch), Ticket::wrap(shared_from_this(), &ChannelBacklog::delivered)))
        close();
}

void ChannelBacklog::delivered() {
    // What piled up while the page ran the last batch goes as the next one.
    drain();
}

void ChannelBacklog::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pending_.clear();
        pending_bytes_ = 0;
    }
    room_.notify_all();
}

}  // namespace orm
