// SPDX-License-Identifier: Apache-2.0
#pragma once
// One grant of a command: which callers (local pages, or remote pages matching a URL
// pattern), in which windows or web views, with which scope.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/permissions/caller_origin.hpp"
#include "runtime/permissions/label_pattern.hpp"
#include "runtime/permissions/url_pattern.hpp"

namespace orm {

class GrantContext {
  public:
    static GrantContext local() { return GrantContext(std::nullopt); }
    static GrantContext remote(UrlPattern pattern) { return GrantContext(std::move(pattern)); }

    bool is_local() const { return !url_.has_value(); }
    // The URL pattern of a remote context; null for a local one.
    const UrlPattern* url_pattern() const { return url_ ? &*url_ : nullptr; }

    // Local covers local callers only; remote covers remote callers whose URL matches.
    bool covers(const CallerOrigin& origin) const;

    friend bool operator==(const GrantContext& a, const GrantContext& b) {
        return a.url_ == b.url_;
    }

  private:
    explicit GrantContext(std::optional<UrlPattern> url) : url_(std::move(url)) {}

    std::optional<UrlPattern> url_;
};

struct CommandGrant {
    GrantContext context = GrantContext::local();
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    std::optional<std::uint64_t> scope;

    // True when the caller's context matches and its web-view label or window label
    // matches one of the patterns.
    bool applies_to(std::string_view window_label, std::string_view webview_label,
                    const CallerOrigin& origin) const;

    friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

}  // namespace orm
