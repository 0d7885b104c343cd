// SPDX-License-Identifier: Apache-2.0
#pragma once
// A download's progress as values, and the relay that carries them to a page without ever
// making the download wait for the page.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orm::updater {

struct DownloadProgress {
    enum class Event { Started, Progress, Finished };
    Event event = Event::Progress;
    std::optional<std::uint64_t> content_length;  // Started: the announced length, if any
    std::uint64_t chunk_length = 0;               // Progress: bytes received since the last one

    static DownloadProgress started(std::optional<std::uint64_t> length) {
        return {Event::Started, length, 0};
    }
    static DownloadProgress progress(std::uint64_t bytes) { return {Event::Progress, {}, bytes}; }
    static DownloadProgress finished() { return {Event::Finished, {}, 0}; }

    bool operator==(const DownloadProgress&) const = default;
};

using ProgressSink = std::function<void(const DownloadProgress&)>;

// Between a download and a consumer that may block on a busy page. The download never waits:
// a Progress that finds the previous Progress still queued is added to it, so the queue holds at
// most a Started, one Progress and a Finished, and the chunk lengths still add up to the body.
class ProgressRelay {
  public:
    // Any thread; never blocks.
    void push(const DownloadProgress& message);
    // After the last push: next() answers nothing once the queue is empty.
    void close();
    // Waits for the next message; nothing once closed and drained.
    std::optional<DownloadProgress> next();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<DownloadProgress> queue_;
    bool closed_ = false;
};

}  // namespace orm::updater
