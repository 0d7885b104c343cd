// SPDX-License-Identifier: Apache-2.0
#pragma once
// The URL pattern of a remote grant context, written like an absolute URL
// ("https://*.example.com/app/*"). Each component is matched on its own so a wildcard in
// one (the host, say) can never swallow another: `*` matches any run within the component.
// Components the pattern leaves out: the port must be absent (default), the path is "/",
// the query and fragment match anything. User name and password are not matched.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url/url.hpp"

namespace orm {

class UrlPattern {
  public:
    static Result<UrlPattern> parse(std::string_view pattern);

    bool matches(const Url& url) const;
    const std::string& text() const { return text_; }

    friend bool operator==(const UrlPattern& a, const UrlPattern& b) { return a.text_ == b.text_; }

  private:
    std::string text_;
    std::string protocol_;
    std::string hostname_;
    std::string port_;
    std::string pathname_ = "/";
    std::string search_ = "*";
    std::string hash_ = "*";
};

}  // namespace orm
