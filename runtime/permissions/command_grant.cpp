// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/command_grant.hpp"

#include <algorithm>

namespace orm {
namespace {

// Tests whether a grant fits a caller: the origin must suit the grant's context, and a label must
// match one of its patterns. An empty pattern list matches no label, so a grant with both lists
// empty applies to nobody.
bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const LabelPattern& pattern) { return pattern.matches(label); });
}

}  // namespace

bool GrantContext::covers(const CallerOrigin& origin) const {
    if (!url_.has_value()) {
        return origin.is_local();
    }
    // A URL pattern is for remote callers only, so a local page is not covered even if its address
    // would match.
    if (!origin.is_remote()) {
        return false;
    }
    // A remote caller whose URL did not parse matches no pattern.
    auto parsed = Url::parse(origin.url());
    return parsed.has_value() && url_->matches(*parsed);
}

bool CommandGrant::applies_to(std::string_view window_label, std::string_view webview_label,
                              const CallerOrigin& origin) const {
    // Either label is enough: a window match covers the web views inside it whatever their own
    // labels are.
    return context.covers(origin) &&
           (any_matches(webviews, webview_label) || any_matches(windows, window_label));
}

}  // namespace orm
