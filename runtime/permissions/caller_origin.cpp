// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/caller_origin.hpp"

#include <algorithm>

namespace orm {
namespace {

// Sorts a calling URL into local or remote and derives the origin text for a URL. classify_origin
// tries the app-local host, then the base URL, then the registered schemes, and the first match
// makes the caller local; whatever is left is remote and carries its URL.
bool same_scheme_host_port(const Url& url, const Url& base) {
    return url.scheme() == base.scheme() && url.has_host() == base.has_host() &&
           url.hostname() == base.hostname() && url.port_number() == base.port_number();
}

}  // namespace

CallerOrigin classify_origin(const Url& url, std::span<const std::string> registered_schemes,
                             const Url* app_base) {
    // This test runs even when app_base is given, so the app-local host stays local next to
    // another base.
    if (url.scheme() == app_local_scheme && url.has_host() && url.hostname() == app_local_host) {
        return CallerOrigin::local();
    }
    // A given app_base takes the place of the default base rather than adding to it.
    if (app_base != nullptr) {
        if (same_scheme_host_port(url, *app_base)) {
            return CallerOrigin::local();
        }
    } else {
        // Parsed once, on the first call that gets here, then reused.
        static const Result<Url> default_base = Url::parse(app_local_base_url);
        if (default_base.has_value() && same_scheme_host_port(url, *default_base)) {
            return CallerOrigin::local();
        }
    }
    const std::string_view scheme = url.scheme();
    // Only the scheme counts here: any host or port under a registered scheme is local.
    if (std::any_of(registered_schemes.begin(), registered_schemes.end(),
                    [scheme](const std::string& registered) { return registered == scheme; })) {
        return CallerOrigin::local();
    }
    return CallerOrigin::remote(url.href());
}

CallerOrigin classify_origin(std::string_view url, std::span<const std::string> registered_schemes,
                             const Url* app_base) {
    auto parsed = Url::parse(url);
    if (!parsed.has_value()) {
        return CallerOrigin::remote(std::string(url));
    }
    return classify_origin(*parsed, registered_schemes, app_base);
}

std::string window_origin_of(std::string_view url) {
    auto parsed = Url::parse(url);
    return parsed ? window_origin_of(*parsed) : "null";
}

std::string window_origin_of(const Url& url) {
    // An empty host is treated like a missing one.
    if (url.scheme() == "data" || !url.has_host() || url.hostname().empty()) return "null";
    std::string origin = std::string(url.scheme()) + "://" + url.hostname();
    if (const auto port = url.port_number()) origin += ":" + std::to_string(*port);
    return origin;
}

}  // namespace orm
