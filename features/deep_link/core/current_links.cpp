// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/core/current_links.hpp"

namespace orm::deep_link {

// Keeps the start-up links behind one mutex and turns a copy of them into JSON. The announce
// callback runs with that mutex held, so it must not call get() on the same object.
void CurrentLinks::replace_and_announce(std::vector<Url> links, const Announce& announce) {
    std::lock_guard lock(mutex_);
    links_ = std::move(links);
    if (announce) announce(*links_);
}

std::optional<std::vector<Url>> CurrentLinks::get() const {
    std::lock_guard lock(mutex_);
    return links_;
}

json::Value links_json(const std::optional<std::vector<Url>>& links) {
    if (!links) return nullptr;
    json::Value out = json::Value::array();
    for (const Url& url : *links) out.push_back(url.href());
    return out;
}

}  // namespace orm::deep_link
