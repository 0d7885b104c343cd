// SPDX-License-Identifier: Apache-2.0
#pragma once
// The current-link slot: empty, or the links the program was started with.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/json_decode.hpp"
#include "base/url/url.hpp"

namespace orm::deep_link {

class CurrentLinks {
  public:
    using Announce = std::function<void(const std::vector<Url>&)>;

    // Replaces the content and announces it while still holding the lock, so no reader sees
    // the new links before the announcement went out.
    void replace_and_announce(std::vector<Url> links, const Announce& announce);
    // A copy; reading does not consume.
    std::optional<std::vector<Url>> get() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::vector<Url>> links_;
};

// null, or the array of serialized URLs.
json::Value links_json(const std::optional<std::vector<Url>>& links);

}  // namespace orm::deep_link
