// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/download_progress.hpp"

namespace orm::updater {

// Passes messages through a mutex-guarded queue to a consumer asleep on a condition variable. A
// Progress is folded into an unread one at the tail, so chunks of 100 and 50 leave as 150.
void ProgressRelay::push(const DownloadProgress& message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (message.event == DownloadProgress::Event::Progress && !queue_.empty() &&
            queue_.back().event == DownloadProgress::Event::Progress) {
            queue_.back().chunk_length += message.chunk_length;
            return;
        }
        queue_.push_back(message);
    }
    ready_.notify_one();
}

void ProgressRelay::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::optional<DownloadProgress> ProgressRelay::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    // Empty after the wait means closed; whatever was queued before close() is handed out first.
    if (queue_.empty()) return std::nullopt;
    auto message = queue_.front();
    queue_.pop_front();
    return message;
}

}  // namespace orm::updater
