// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/release_download.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>

#include "features/updater/core/content_length.hpp"
#include "features/updater/core/minisign.hpp"
#include "features/updater/core/update_check.hpp"

namespace orm::updater {
namespace {

// Digests a filling buffer on a thread of its own, so hashing overlaps the transfer instead of
// adding to the time of the thread that reads the network. Without a thread it hashes inline.
class BufferHasher {
  public:
    BufferHasher() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Hashed on the filling thread instead.
        }
    }
    ~BufferHasher() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        more_.notify_one();
        thread_.join();
    }
    BufferHasher(const BufferHasher&) = delete;
    BufferHasher& operator=(const BufferHasher&) = delete;

    // The buffer at `base` now holds `size` bytes; the bytes before stay as they are.
    void filled(const std::uint8_t* base, std::size_t size) {
        if (!thread_.joinable()) {
            hasher_.update(std::span(base + hashed_, size - hashed_));
            hashed_ = size;
            return;
        }
        std::lock_guard lock(mutex_);
        base_ = base;
        filled_ = size;
        // The other thread wakes for a good slice at a time, not for every chunk.
        if (filled_ - hashed_ >= wake_step) more_.notify_one();
    }

    // Before the buffer moves: waits until every filled byte is hashed, so none is read there.
    void catch_up() {
        if (!thread_.joinable()) return;
        std::unique_lock lock(mutex_);
        catching_up_ = true;
        more_.notify_one();
        hashed_all_.wait(lock, [&] { return hashed_ == filled_; });
        catching_up_ = false;
    }

    minisign::FileDigest finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            more_.notify_one();
            thread_.join();
        }
        return hasher_.finish();
    }

  private:
    static constexpr std::size_t wake_step = std::size_t{1} << 20;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] {
                return abandoned_ || done_ || (catching_up_ && filled_ > hashed_) ||
                       filled_ - hashed_ >= wake_step;
            });
            if (abandoned_ || (done_ && hashed_ == filled_)) return;
            const std::span slice(base_ + hashed_, filled_ - hashed_);
            lock.unlock();
            hasher_.update(slice);
            lock.lock();
            hashed_ += slice.size();
            if (hashed_ == filled_) hashed_all_.notify_one();
        }
    }

    minisign::FileHasher hasher_;
    std::mutex mutex_;
    std::condition_variable more_;
    std::condition_variable hashed_all_;
    const std::uint8_t* base_ = nullptr;
    std::size_t filled_ = 0;
    std::size_t hashed_ = 0;
    bool catching_up_ = false;
    bool done_ = false;
    bool abandoned_ = false;
    std::thread thread_;  // started once the rest is set up, joined before it goes
};

class BufferingReader final : public ResponseReader {
  public:
    // `hash`: the signature covers the file's digest, so the digest is taken as bytes arrive.
    BufferingReader(const ProgressSink& progress, bool hash, std::uint64_t max_size)
        : progress_(progress), max_size_(max_size) {
        if (hash) hasher_.emplace();
    }

    bool head(const HttpResponseHead& head) override {
        ok_ = head.status >= 200 && head.status <= 299;
        if (ok_) {
            if (auto value = find_header(head.headers, "Content-Length")) {
                length_ = parse_content_length(*value);
            }
            // Room for the announced body up front: growing by doubling would hold the old and
            // the new block at once, up to twice the release in memory.
            if (length_) {
                try {
                    buffer_.reserve(static_cast<std::size_t>(std::min(*length_, max_size_)));
                } catch (const std::bad_alloc&) {
                    // Left to grow as the bytes come.
                }
            }
        }
        return ok_;
    }

    bool chunk(std::string_view bytes) override {
        if (bytes.empty()) return true;
        // A body without end (or a length) must not take the program's memory: past the cap
        // the transfer stops with the body error and the buffer goes with the reader.
        if (bytes.size() > max_size_ - std::min<std::uint64_t>(buffer_.size(), max_size_)) {
            return false;
        }
        if (!started_) {
            started_ = true;
            send(DownloadProgress::started(length_));
        }
        send(DownloadProgress::progress(bytes.size()));
        if (hasher_ && buffer_.size() + bytes.size() > buffer_.capacity()) hasher_->catch_up();
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        if (hasher_) hasher_->filled(buffer_.data(), buffer_.size());
        return true;
    }

    void send(const DownloadProgress& message) const {
        if (progress_) progress_(message);
    }

    bool ok() const { return ok_; }
    std::vector<std::uint8_t>& buffer() { return buffer_; }
    // The digest of everything buffered, when it was taken along.
    std::optional<minisign::FileDigest> digest() {
        if (!hasher_) return std::nullopt;
        return hasher_->finish();
    }

  private:
    const ProgressSink& progress_;
    const std::uint64_t max_size_;
    bool ok_ = false;
    bool started_ = false;
    std::optional<std::uint64_t> length_;
    std::vector<std::uint8_t> buffer_;
    std::optional<BufferHasher> hasher_;
};

}  // namespace

UpdaterResult<HeaderList> apply_download_headers(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    HeaderList headers;
    for (const auto& [name, value] : pairs) {
        if (!is_header_name(name)) return fail(UpdaterError::header_name_syntax());
        if (!is_header_value(value)) return fail(UpdaterError::header_value_syntax());
        headers.push_back({name, value});
    }
    return headers;
}

UpdaterResult<std::vector<std::uint8_t>> download_release(const PendingUpdate& update,
                                                          const DownloadOptions& options,
                                                          const HttpClient& client,
                                                          const ProgressSink& progress) {
    HttpRequest request;
    request.url = update.download_url.href();
    request.headers = options.headers ? *options.headers : update.headers;
    if (!find_header(request.headers, "Accept")) {
        request.headers.push_back({"Accept", "application/octet-stream"});
    }
    request.timeout = options.timeout;
    request.proxy = update.proxy;
    request.network = options.network;

    BufferingReader reader(progress, minisign::signs_digest(update.signature), options.max_size);
    auto head = client.get(request, reader);
    if (!head) return fail(UpdaterError::transfer(head.error().message));
    if (!reader.ok()) return fail(UpdaterError::download_status(head->status, head->reason));
    reader.send(DownloadProgress::finished());

    auto verified = minisign::verify_release(update.settings.pubkey, update.signature,
                                             reader.buffer(), reader.digest());
    if (!verified) return fail(std::move(verified).error());
    return std::move(reader.buffer());
}

}  // namespace orm::updater
