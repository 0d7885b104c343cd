// SPDX-License-Identifier: Apache-2.0
#pragma once
// Remembers the results of parsing the texts a caller sees again and again (the origin of the
// page that keeps calling, the few addresses of its commands), so each is parsed once. Bounded:
// when full it starts over, and long texts are parsed every time rather than kept. Safe to share
// between threads.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/url/url.hpp"

namespace orm {

class UrlCache {
  public:
    static constexpr std::size_t longest_kept = 2048;

    explicit UrlCache(std::size_t capacity = 64) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The parsed URL, or null when `text` is not a URL.
    std::shared_ptr<const Url> parse(std::string_view text);

    std::size_t size() const;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Url>, Hash, std::equal_to<>> entries_;
};

}  // namespace orm
