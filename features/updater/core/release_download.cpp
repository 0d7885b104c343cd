#include "features/updater/core/release_download.hpp"

#include <algorithm>
#include <new>
#include <span>

#include "features/updater/core/content_length.hpp"
#include "features/updater/core/minisign.hpp"
#include "features/updater/core/update_check.hpp"

namespace orm::updater {
namespace {

// The most room taken ahead on a server's word; past it the buffer grows as bytes arrive.
constexpr std::uint64_t reserve_cap = std::uint64_t{1} << 30;

class BufferingReader final : public ResponseReader {
  public:
    // `hash`: the signature covers the file's digest, so the digest is taken as bytes arrive.
    BufferingReader(const ProgressSink& progress, bool hash) : progress_(progress) {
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
                    buffer_.reserve(static_cast<std::size_t>(std::min(*length_, reserve_cap)));
                } catch (const std::bad_alloc&) {
                    // Left to grow as the bytes come.
                }
            }
        }
        return ok_;
    }

    bool chunk(std::string_view bytes) override {
        if (bytes.empty()) return true;
        if (!started_) {
            started_ = true;
            send(length_
                     ? "{\"event\":\"Started\",\"data\":{\"contentLength\":" +
                           std::to_string(*length_) + "}}"
                     : std::string("{\"event\":\"Started\",\"data\":{\"contentLength\":null}}"));
        }
        send("{\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(bytes.size()) +
             "}}");
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        if (hasher_) hasher_->update(std::span(buffer_).last(bytes.size()));
        return true;
    }

    void send(const std::string& text) const {
        if (progress_) progress_(text);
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
    bool ok_ = false;
    bool started_ = false;
    std::optional<std::uint64_t> length_;
    std::vector<std::uint8_t> buffer_;
    std::optional<minisign::FileHasher> hasher_;
};

}  // namespace

UpdaterResult<HttpHeaders> apply_download_headers(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    HttpHeaders headers;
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

    BufferingReader reader(progress, minisign::signs_digest(update.signature));
    auto head = client.get(request, reader);
    if (!head) return fail(UpdaterError::transfer(head.error().message));
    if (!reader.ok()) return fail(UpdaterError::download_status(head->status, head->reason));
    reader.send("{\"event\":\"Finished\"}");

    auto verified = minisign::verify_release(update.settings.pubkey, update.signature,
                                             reader.buffer(), reader.digest());
    if (!verified) return fail(std::move(verified).error());
    return std::move(reader.buffer());
}

}  // namespace orm::updater
