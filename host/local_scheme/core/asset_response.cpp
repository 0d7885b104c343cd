// SPDX-License-Identifier: Apache-2.0
#include "host/local_scheme/core/asset_response.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/url/url.hpp"

namespace orm {

namespace {

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only `text` is lowered, so `prefix` must be given in lower case. The cast matters because
// `tolower` is undefined for negative char values.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Fills the first `{}` only and does not rescan, so braces inside `value` stay as they are.
std::string format1(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    const auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// Leading whitespace is skipped; empty or blank content gives npos and counts as not HTML.
bool is_html_doctype(std::string_view bytes) {
    const auto start = bytes.find_first_not_of(" \t\r\n\f");
    return start != std::string_view::npos && iequals_prefix(bytes.substr(start), "<!doctype html");
}

// With nothing to add the policy stays untouched: creating an empty-handed `script-src` would
// override the policy's `default-src` for scripts. Otherwise a missing directive is created with
// 'self' first. For example, `default-src 'self'` plus script nonce 42 gains `script-src 'self'
// 'nonce-42'`.
void add_sources(CspPolicy& policy, std::string_view directive,
                 const std::vector<std::uint64_t>& nonces, const std::vector<std::string>& hashes) {
    if (nonces.empty() && hashes.empty()) return;
    auto it = std::find_if(policy.begin(), policy.end(),
                           [&](const CspDirective& d) { return d.name == directive; });
    if (it == policy.end()) {
        policy.push_back({std::string(directive), {}});
        // `push_back` may reallocate the vector, so the iterator is taken again afterwards.
        it = std::prev(policy.end());
    }
    auto& sources = it->sources;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.emplace_back("'self'");
    for (const auto nonce : nonces) sources.push_back("'nonce-" + std::to_string(nonce) + "'");
    sources.insert(sources.end(), hashes.begin(), hashes.end());
}

// Each occurrence of the token gets its own nonce, returned in body order. A body without the
// token draws none and gives an empty list. On failure the body may be left partly replaced, so
// the caller must discard it.
Result<std::vector<std::uint64_t>> replace_nonces(std::string& body, std::string_view token,
                                                  const NonceSource& nonce) {
    std::vector<std::uint64_t> made;
    for (auto at = body.find(token); at != std::string::npos; at = body.find(token, at)) {
        auto value = nonce();
        if (!value) return fail(value.error());
        const std::string text = std::to_string(*value);
        body.replace(at, token.size(), text);
        // The search resumes right after the inserted digits. Their length, not the token's, is
        // added because the body has already changed size.
        at += text.size();
        made.push_back(*value);
    }
    return made;
}

}  // namespace

std::string asset_path_from_uri(std::string_view uri) {
    // `npos` is the largest value, so `min` picks whichever mark comes first, or keeps the whole
    // URI when there is neither.
    uri = uri.substr(0, std::min(uri.find('?'), uri.find('#')));
    std::string_view rest =
        uri.starts_with(local_origin) ? uri.substr(local_origin.size()) : std::string_view{};
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string path = percent::decode_utf8_lossy(rest);
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

// For `docs` the keys are `/docs`, `/docs.html`, `/docs/index.html` and `/index.html`. An unknown
// path therefore gets the root page, and the lookup fails only when that is absent too. The
// returned key is the one that matched and can differ from the path.
Result<FoundAsset> find_asset(const AssetStore& store, std::string_view path) {
    const std::string base = "/" + std::string(path);
    const std::array<std::string, 4> candidates{base, base + ".html", base + "/index.html",
                                                "/index.html"};
    for (const auto& key : candidates) {
        if (auto bytes = store.get(key)) return FoundAsset{key, std::move(*bytes)};
    }
    return fail(format1(asset_not_found_message, path));
}

// Matching is case-sensitive and uses what follows the last dot. The `text/html` default covers
// paths such as `about`, which `find_asset` may have resolved to `/about.html`. It also catches
// extensions outside the table, such as `png`, which depend on sniffing for their type.
std::string mime_from_extension(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Entry, 16> table{{
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        const auto extension = path.substr(dot + 1);
        for (const auto& entry : table) {
            if (entry.extension == extension) return std::string(entry.type);
        }
    }
    return "text/html";
}

// Tested from broad to narrow: families, suffixes, prefixes, then whole names. `text/plain`
// matches none of them, so a script sniffed as plain text keeps the type of its extension.
bool trusts_sniffed_type(std::string_view mime) {
    static constexpr std::array<std::string_view, 5> families = {"image/", "audio/", "video/",
                                                                 "font/", "model/"};
    for (const auto family : families) {
        if (mime.starts_with(family)) return true;
    }
    if (ends_with(mime, "+xml") || ends_with(mime, "+zip")) return true;
    static constexpr std::array<std::string_view, 9> prefixes = {"application/x-font",
                                                                 "application/font-",
                                                                 "application/vnd.ms-",
                                                                 "application/vnd.oasis.",
                                                                 "application/vnd.openxmlformats",
                                                                 "application/x-bzip",
                                                                 "application/x-rar",
                                                                 "application/x-zstd",
                                                                 "application/x-lz"};
    for (const auto prefix : prefixes) {
        if (mime.starts_with(prefix)) return true;
    }
    static constexpr std::array<std::string_view, 37> types = {
        // Markup and scripts that announce themselves.
        "text/html", "text/xml", "application/xml", "application/x-shellscript",
        // Archives and compressed data.
        "application/zip", "application/gzip", "application/x-gzip", "application/x-tar",
        "application/x-xz", "application/x-7z-compressed", "application/vnd.rar",
        "application/zstd", "application/x-compress", "application/x-cpio", "application/x-archive",
        "application/x-rpm", "application/vnd.debian.binary-package", "application/java-archive",
        "application/vnd.android.package-archive", "application/x-iso9660-image",
        // Documents.
        "application/pdf", "application/postscript", "application/rtf", "application/msword",
        "application/ogg", "application/x-sqlite3",
        // Executables and objects.
        "application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
        "application/x-object", "application/x-core", "application/x-msdownload",
        "application/x-dosexec", "application/vnd.microsoft.portable-executable",
        "application/x-mach-binary", "application/wasm", "application/x-elf"};
    return std::find(types.begin(), types.end(), mime) != types.end();
}

// Content is consulted before the extension, so a missing `app.js` answered with the root page is
// labelled `text/html` if that page starts with a doctype. A stylesheet sniffed as `text/x-csrc`
// is not trusted and stays `text/css`. Paths ending in `.svg` skip both content checks.
std::string decide_mime(std::string_view bytes, std::string_view path,
                        const ContentSniffer& sniffer) {
    if (!ends_with(path, ".svg")) {
        if (is_html_doctype(bytes)) return "text/html";
        if (auto sniffed = sniffer.sniff(bytes); sniffed && trusts_sniffed_type(*sniffed))
            return *sniffed;
    }
    return mime_from_extension(path);
}

// Splits at semicolons, then at whitespace; the first token is the name and the rest are sources.
// Empty segments are dropped, so `img-src *;` gives one directive. Repeated names stay separate
// entries, of which `add_sources` extends the first.
CspPolicy parse_csp(std::string_view policy) {
    CspPolicy out;
    std::size_t start = 0;
    // When no semicolon is left, `end` is the policy's size and `start` moves one past it, which
    // ends the loop. An empty policy makes one pass and adds nothing.
    while (start <= policy.size()) {
        const auto end = std::min(policy.find(';', start), policy.size());
        const auto part = policy.substr(start, end - start);
        std::vector<std::string> tokens;
        std::size_t i = 0;
        while (i < part.size()) {
            while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
            std::size_t j = i;
            while (j < part.size() && !std::isspace(static_cast<unsigned char>(part[j]))) ++j;
            if (j > i) tokens.emplace_back(part.substr(i, j - i));
            i = j;
        }
        if (!tokens.empty()) {
            out.push_back({tokens.front(), {tokens.begin() + 1, tokens.end()}});
        }
        start = end + 1;
    }
    return out;
}

// Writes a normalised form: ` img-src  * ;; font-src a` parsed and serialized becomes `img-src *;
// font-src a`. An empty policy gives an empty string.
std::string serialize_csp(const CspPolicy& policy) {
    std::string out;
    for (const auto& directive : policy) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

// Body and policy are taken by value, so the configured policy is unchanged and every response
// starts from it with fresh nonces. Hashes are added even when the body holds no token. For a
// directive that may not be modified, its tokens stay in the body and its hashes are left out.
Result<CspResult> apply_csp(std::string body, CspPolicy policy, const std::vector<CspHash>& hashes,
                            CspModification modification, const NonceSource& nonce) {
    auto hashes_of = [&](CspHash::Kind kind) {
        std::vector<std::string> out;
        for (const auto& hash : hashes) {
            if (hash.kind == kind) out.push_back(hash.source);
        }
        return out;
    };
    if (modification.script_src) {
        auto nonces = replace_nonces(body, "__SHELL_SCRIPT_NONCE__", nonce);
        if (!nonces) return fail(nonces.error());
        add_sources(policy, "script-src", *nonces, hashes_of(CspHash::Kind::Script));
    }
    if (modification.style_src) {
        auto nonces = replace_nonces(body, "__SHELL_STYLE_NONCE__", nonce);
        if (!nonces) return fail(nonces.error());
        add_sources(policy, "style-src", *nonces, hashes_of(CspHash::Kind::Style));
    }
    return CspResult{std::move(body), serialize_csp(policy)};
}

// Path, lookup, optional policy step, then headers. A missing asset and a failed nonce both end in
// `failure`, whose 500 answer carries the message as plain text and omits the configured security
// headers.
SchemeResponse respond_to_asset_request(const AssetStore& store, std::string_view uri,
                                        std::string_view window_origin,
                                        const AssetServingOptions& options,
                                        const ContentSniffer& sniffer, const NonceSource& nonce) {
    auto failure = [&](std::string message) {
        SchemeResponse response;
        response.status = 500;
        response.headers = {{"Content-Type", "text/plain"},
                            {"Access-Control-Allow-Origin", std::string(window_origin)}};
        response.body = std::move(message);
        return response;
    };

    const std::string path = asset_path_from_uri(uri);
    auto found = find_asset(store, path);
    if (!found) return failure(found.error());

    std::string body = std::move(found->bytes);
    std::optional<std::string> csp_header;
    // The test uses the matched key, not the path: a request for `about` has no suffix, but its
    // key `/about.html` does. Other assets skip the step, so their bytes are not altered by the
    // UTF-8 replacement.
    if (options.policy && ends_with(found->key, ".html")) {
        // The policy step works on text: invalid UTF-8 is replaced first.
        auto processed = apply_csp(utf8::replace_invalid(body), *options.policy,
                                   store.hashes(found->key), options.modification, nonce);
        if (!processed) return failure(processed.error());
        body = std::move(processed->body);
        csp_header = std::move(processed->header);
    }

    SchemeResponse response;
    response.headers = options.security_headers;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
    // The type is decided from the processed body, so this must run before `body` is moved into
    // the response. It takes the requested path, not the key.
    response.headers.emplace_back("Content-Type", decide_mime(body, path, sniffer));
    if (csp_header)
        response.headers.emplace_back("Content-Security-Policy", std::move(*csp_header));
    response.body = std::move(body);
    return response;
}

}  // namespace orm
