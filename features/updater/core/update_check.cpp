// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/update_check.hpp"

#include "features/updater/core/endpoint_template.hpp"

namespace orm::updater {

namespace {

// The characters HTTP allows in a token. Taking unsigned char keeps bytes above 0x7F from turning
// negative; they match nothing here and are refused.
bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
    return specials.find(static_cast<char>(c)) != std::string_view::npos;
}

// Collects a 2xx body whole; any other status leaves it unread.
class ManifestReader final : public ResponseReader {
  public:
    bool head(const HttpResponseHead& head) override {
        status = head.status;
        seen_head = true;
        // 204 is a success without content, so there is no body to collect.
        return status >= 200 && status <= 299 && status != 204;
    }
    bool chunk(std::string_view bytes) override {
        // Comparing with the room left avoids an overflowing sum; body never exceeds the limit, so
        // the subtraction cannot wrap.
        if (bytes.size() > max_manifest_size - body.size()) {
            too_large = true;
            return false;
        }
        body.append(bytes);
        return true;
    }

    unsigned status = 0;
    // Tells a transfer that failed before any status arrived from one that broke off in the body;
    // run_check treats the two differently.
    bool seen_head = false;
    bool too_large = false;
    std::string body;
};

bool is_success(unsigned status) {
    return status >= 200 && status <= 299;
}

}  // namespace

bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (!is_token_char(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool is_header_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters are refused, line breaks among them, since those would end the header
        // early. Tab and bytes from 0x80 up pass, and so does an empty value.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

UpdaterResult<HeaderList> apply_check_headers(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    HeaderList headers;
    for (const auto& [name, value] : pairs) {
        if (!is_header_name(name))
            return fail(UpdaterError::header_syntax(invalid_header_name_message));
        if (!is_header_value(value)) {
            return fail(UpdaterError::header_syntax(invalid_header_value_message));
        }
        bool replaced = false;
        for (auto& header : headers) {
            if (same_header_name(header.name, name)) {
                header = {name, value};
                replaced = true;
                break;
            }
        }
        if (!replaced) headers.push_back({name, value});
    }
    return headers;
}

bool release_applies(const Version& current, const Version& release, bool allow_downgrades) {
    // With 2.0.0 running, release 1.9.0 applies only when downgrades are allowed; an equal version
    // applies in neither case.
    return allow_downgrades ? release != current : release > current;
}

std::vector<std::string> platform_candidates(std::string_view os, std::string_view arch,
                                             BundleKind kind) {
    const std::string base = std::string(os) + "-" + std::string(arch);
    std::vector<std::string> keys;
    // The bundle-specific key goes first because select_platform takes the first match, which
    // leaves the plain key, such as linux-x86_64, as the fallback.
    if (kind != BundleKind::Unknown) keys.push_back(base + "-" + std::string(bundle_name(kind)));
    keys.push_back(base);
    return keys;
}

UpdaterResult<SelectedPlatform> select_platform(const ReleaseManifest& manifest,
                                                const std::optional<std::string>& target,
                                                const RunningProgram& program) {
    // Without a platform map, ReleaseManifest::from_json guarantees that both values are set. Even
    // an explicit target is not consulted then.
    if (!manifest.platforms) return SelectedPlatform{*manifest.url, *manifest.signature};
    const auto& platforms = *manifest.platforms;
    // An explicit target must match a key exactly; no fallback to the running platform follows.
    if (target) {
        const auto it = platforms.find(*target);
        if (it == platforms.end()) return fail(UpdaterError::platform_key_missing(*target));
        return SelectedPlatform{it->second.url, it->second.signature};
    }
    const auto candidates = platform_candidates(program.os, program.arch, program.bundle_kind);
    for (const auto& key : candidates) {
        const auto it = platforms.find(key);
        if (it != platforms.end()) return SelectedPlatform{it->second.url, it->second.signature};
    }
    return fail(UpdaterError::platform_keys_missing(candidates));
}

UpdaterResult<std::optional<std::shared_ptr<PendingUpdate>>> run_check(
    const UpdaterSettings& settings, const RunningProgram& program, const CheckOptions& options,
    const NetworkEnvironment& network, const HttpClient& client) {
    using Outcome = std::optional<std::shared_ptr<PendingUpdate>>;
    if (settings.endpoints.empty()) return fail(UpdaterError::no_endpoints());

    HeaderList request_headers = options.headers;
    if (!find_header(request_headers, "accept")) {
        request_headers.push_back({"accept", "application/json"});
    }
    const std::string target = options.target.value_or(program.os);
    const std::string current_text = program.current_version.to_string();
    const std::string version_text = encode_version_for_url(current_text);
    const TemplateValues values{version_text, target, program.arch,
                                bundle_name(program.bundle_kind)};

    std::optional<UpdaterError> remembered;
    std::optional<json::Document> raw;
    std::optional<ReleaseManifest> manifest;
    for (const auto& endpoint : settings.endpoints) {
        auto url = Url::parse(fill_endpoint_template(endpoint.href(), values));
        if (!url) return fail(UpdaterError::url_syntax(std::move(url).error()));

        HttpRequest request{url->href(), request_headers, options.timeout, options.proxy, network};
        // Signatures do not cover the version: a manifest fetched over https must not come in
        // over plain http after a redirect.
        request.https_redirects_only = url->scheme() == "https";
        ManifestReader reader;
        auto head = client.get(request, reader);
        if (!head) {
            auto error = std::move(head).error();
            if (error.failure == TransferFailure::Builder) {
                return fail(UpdaterError::transfer(std::move(error.message)));
            }
            if (reader.seen_head && is_success(reader.status)) {
                // The body of a 2xx answer could not be read: the check ends here.
                if (reader.too_large) {
                    error = TransferError::of(TransferFailure::Decode, url->href());
                }
                return fail(UpdaterError::transfer(std::move(error.message)));
            }
            remembered = UpdaterError::transfer(std::move(error.message));
            continue;
        }
        if (head->status == 204) return Outcome{};
        if (!is_success(head->status)) continue;

        auto document = parse_manifest_body(reader.body);
        if (!document) {
            return fail(UpdaterError::transfer(
                TransferError::of(TransferFailure::Decode, url->href()).message));
        }
        auto read = ReleaseManifest::from_json(document->root());
        if (!read) {
            remembered = UpdaterError::manifest_syntax(std::move(read).error());
            continue;
        }
        remembered.reset();
        raw = std::move(*document);
        manifest = std::move(*read);
        break;
    }
    if (remembered) return fail(std::move(*remembered));
    if (!manifest) return fail(UpdaterError::no_release());

    const bool applies =
        release_applies(program.current_version, manifest->version, options.allow_downgrades);
    auto selected = select_platform(*manifest, options.target, program);
    if (!selected) return fail(std::move(selected).error());
    if (!applies) return Outcome{};

    auto update = std::make_shared<PendingUpdate>();
    update->current_version = current_text;
    update->version = manifest->version.to_string();
    update->date = manifest->pub_date;
    update->body = manifest->notes;
    update->raw_json = raw->value();
    update->download_url = std::move(selected->url);
    update->signature = std::move(selected->signature);
    update->headers = options.headers;
    update->proxy = options.proxy;
    update->target = target;
    update->installed_path = program.installed_path;
    update->settings = settings;
    return Outcome{std::move(update)};
}

}  // namespace orm::updater
