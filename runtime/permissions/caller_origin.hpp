// SPDX-License-Identifier: Apache-2.0
#pragma once
// Who is calling: a page the program serves itself (local) or anything else (remote).

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/url/url.hpp"

namespace orm {

class CallerOrigin {
  public:
    static CallerOrigin local() { return CallerOrigin(true, {}); }
    static CallerOrigin remote(std::string url) { return CallerOrigin(false, std::move(url)); }

    bool is_local() const { return local_; }
    bool is_remote() const { return !local_; }
    // The calling page's URL for a remote caller (its href, or the text as given when it
    // did not parse); empty for a local caller.
    const std::string& url() const { return url_; }

    friend bool operator==(const CallerOrigin& a, const CallerOrigin& b) {
        return a.local_ == b.local_ && a.url_ == b.url_;
    }

  private:
    CallerOrigin(bool local, std::string url) : local_(local), url_(std::move(url)) {}

    bool local_;
    std::string url_;
};

// The scheme and host of the app-local origin.
inline constexpr std::string_view app_local_scheme = "shell";
inline constexpr std::string_view app_local_host = "localhost";
inline constexpr std::string_view app_local_base_url = "shell://localhost";

// Local when the URL is on shell://localhost, or has the scheme, host and port of
// `app_base` (shell://localhost when null), or uses one of `registered_schemes` (the
// custom schemes the application or its plugins registered); otherwise remote.
CallerOrigin classify_origin(const Url& url, std::span<const std::string> registered_schemes = {},
                             const Url* app_base = nullptr);

// The same for URL text. Text that does not parse as a URL (for example "null") is a
// remote caller carrying the text, so it is refused like any other remote page; a caller
// that must report a malformed origin to the page checks the parse itself first.
CallerOrigin classify_origin(std::string_view url,
                             std::span<const std::string> registered_schemes = {},
                             const Url* app_base = nullptr);

// The origin a web view's pages are served for and data queued for a page is bound to: "null"
// for data: URLs and URLs without a host, otherwise scheme://host with the port only when the
// URL names one.
std::string window_origin_of(std::string_view url);
std::string window_origin_of(const Url& url);

}  // namespace orm
