// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/release_manifest.hpp"

namespace orm::updater {

namespace {

Result<Url> decode_url(const json::Node& node) {
    auto text = json::decode<std::string>(node);
    if (!text) return fail(std::move(text).error());
    return Url::parse(*text);
}

Result<std::optional<Url>> optional_url(const json::Fields& fields, std::string_view name) {
    auto found = fields.find(name);
    if (!found) return fail(std::move(found).error());
    // An absent field and an explicit null both give an empty optional, whereas a value that is no
    // valid URL is an error.
    if (!*found || (*found)->value().is_null()) return std::optional<Url>{};
    auto url = decode_url(**found);
    if (!url) return fail(std::move(url).error());
    return std::optional<Url>(std::move(*url));
}

// The deepest nesting of arrays and objects in a JSON text, strings skipped; stops counting
// once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    // For {"a":[1]} the depth goes 1, 2, 1, 0 and the result is 2. Brackets inside strings do not
    // count, so ["[["] gives 1.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // With a limit of 64 the scan ends at the 65th open level, however long the rest of
            // the text is.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Result<PlatformEntry> PlatformEntry::from_json(const json::Node& node) {
    auto fields = json::Fields::of(node, "struct PlatformEntry");
    if (!fields) return fail(std::move(fields).error());
    // Fetched as a node rather than a string because decode_url does both the text and the URL
    // step.
    auto url_node = fields->find("url");
    if (!url_node) return fail(std::move(url_node).error());
    if (!*url_node) return fail(json::missing_field("url"));
    auto url = decode_url(**url_node);
    if (!url) return fail(std::move(url).error());
    auto signature = fields->required<std::string>("signature");
    if (!signature) return fail(std::move(signature).error());
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

Result<ReleaseManifest> ReleaseManifest::from_json(const json::Node& node) {
    auto fields = json::Fields::of(node, "struct RemoteRelease");
    if (!fields) return fail(std::move(fields).error());
    ReleaseManifest manifest;

    auto version_text = fields->required<std::string>("version", {"name"});
    if (!version_text) return fail(std::move(version_text).error());
    // A view into version_text, so prefixes come off without copying: "vv1.2.0" is parsed as
    // "1.2.0".
    std::string_view text = *version_text;
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    auto version = Version::parse(text);
    if (!version) return fail(std::move(version).error());
    manifest.version = std::move(*version);

    auto notes = fields->optional<std::string>("notes");
    if (!notes) return fail(std::move(notes).error());
    manifest.notes = std::move(*notes);

    auto date_text = fields->optional<std::string>("pub_date");
    if (!date_text) return fail(std::move(date_text).error());
    // A manifest without a date is fine, but a date that does not parse fails the whole manifest.
    if (*date_text) {
        auto date = parse_rfc3339(**date_text);
        if (!date) return fail("invalid value for `pub_date`: " + date.error());
        manifest.pub_date = *date;
    }

    auto platforms = fields->optional<std::map<std::string, PlatformEntry>>("platforms");
    if (!platforms) return fail(std::move(platforms).error());
    manifest.platforms = std::move(*platforms);

    // Looked up in both forms so a repeated key fails either way; decoded only when used.
    auto signature_node = fields->find("signature");
    if (!signature_node) return fail(std::move(signature_node).error());
    // The test is whether the map was given, not whether it has entries: an empty map still
    // selects the per-platform form.
    if (!manifest.platforms) {
        auto url = optional_url(*fields, "url");
        if (!url) return fail(std::move(url).error());
        auto signature = fields->optional<std::string>("signature");
        if (!signature) return fail(std::move(signature).error());
        // These two checks let select_platform dereference both values without testing them.
        if (!*url) return fail("the `url` field was not set on the updater response");
        if (!*signature) return fail("the `signature` field was not set on the updater response");
        manifest.url = std::move(*url);
        manifest.signature = std::move(*signature);
    } else if (auto url_node = fields->find("url"); !url_node) {
        return fail(std::move(url_node).error());
    }
    return manifest;
}

Result<json::Document> parse_manifest_body(std::string_view body) {
    // Measured on the raw text, so the parser is never handed anything deeper than the bound;
    // exactly 64 levels still pass.
    if (nesting_depth(body, max_manifest_depth) > max_manifest_depth) {
        return fail("JSON nests deeper than " + std::to_string(max_manifest_depth) + " levels");
    }
    return json::Document::parse(body);
}

}  // namespace orm::updater
