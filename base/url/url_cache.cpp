// SPDX-License-Identifier: Apache-2.0
#include "base/url/url_cache.hpp"

namespace orm {

std::shared_ptr<const Url> UrlCache::parse(std::string_view text) {
    if (text.size() <= longest_kept) {
        std::lock_guard lock(mutex_);
        if (const auto it = entries_.find(text); it != entries_.end()) return it->second;
    }
    // Parsed outside the lock; two threads parsing the same text at once store the same result.
    auto parsed = Url::parse(text);
    std::shared_ptr<const Url> url =
        parsed ? std::make_shared<const Url>(std::move(*parsed)) : nullptr;
    if (text.size() > longest_kept) return url;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_) entries_.clear();
    entries_.insert_or_assign(std::string(text), url);
    return url;
}

std::size_t UrlCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace orm
