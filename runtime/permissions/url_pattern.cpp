// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/url_pattern.hpp"

#include <cstddef>

namespace orm {
namespace {

// `*` is the only wildcard of a component; everything else is literal.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    // Greedy matching that backtracks to the latest star. `star` is where that star stands in the
    // pattern and `resume` is where the run it swallows ends in the text. With "*.a" against
    // "x.b.a", the star takes "x", "." matches, and "a" fails on "b"; the star then grows to "x."
    // and "x.b", after which ".a" matches the rest.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Only the latest star is widened: letting an earlier one take more could not reach a
            // match that this one misses.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so leftover stars match nothing and any other leftover is a mismatch.
    // This lets "*" match an empty component.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view strip_prefix(std::string_view text, char prefix) {
    return !text.empty() && text.front() == prefix ? text.substr(1) : text;
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    UrlPattern result;
    result.text_ = std::string(pattern);
    const std::size_t scheme_end = pattern.find("://");
    // Position zero is refused too, so "://host" fails instead of giving an empty scheme.
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return fail("URL pattern " + result.text_ + " has no scheme and host");
    }
    result.protocol_ = ascii_lower(pattern.substr(0, scheme_end));
    std::string_view rest = pattern.substr(scheme_end + 3);

    std::size_t authority_end = rest.find_first_of("/?#");
    if (authority_end == std::string_view::npos) {
        authority_end = rest.size();
    }
    std::string_view authority = rest.substr(0, authority_end);
    rest = rest.substr(authority_end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    // A colon after a closing bracket (or anywhere, without brackets) starts the port.
    const std::size_t bracket = authority.rfind(']');
    // In "[::1]" the last colon lies inside the brackets, so the address stays whole and the port
    // empty; "[::1]:80" gives port "80".
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        result.port_ = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) {
        return fail("URL pattern " + result.text_ + " has no host");
    }
    result.hostname_ = ascii_lower(authority);

    // The fragment is cut off before the query is sought, because a "?" after "#" belongs to the
    // fragment: "/p?a#b?c" gives path "/p", query "a" and fragment "b?c".
    const std::size_t hash_start = rest.find('#');
    if (hash_start != std::string_view::npos) {
        // A bare "#" replaces the default "*" with an empty pattern, which then matches only an
        // empty fragment.
        result.hash_ = std::string(rest.substr(hash_start + 1));
        rest = rest.substr(0, hash_start);
    }
    const std::size_t search_start = rest.find('?');
    if (search_start != std::string_view::npos) {
        result.search_ = std::string(rest.substr(search_start + 1));
        rest = rest.substr(0, search_start);
    }
    if (!rest.empty()) {
        result.pathname_ = std::string(rest);
    }
    return result;
}

// All six components must match. The URL's query and fragment lose their leading mark first,
// because parse stores them without it.
bool UrlPattern::matches(const Url& url) const {
    return wildcard_matches(protocol_, url.scheme()) &&
           wildcard_matches(hostname_, url.hostname()) && wildcard_matches(port_, url.port()) &&
           wildcard_matches(pathname_, url.pathname()) &&
           wildcard_matches(search_, strip_prefix(url.search(), '?')) &&
           wildcard_matches(hash_, strip_prefix(url.hash(), '#'));
}

}  // namespace orm
