// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a `shell://localhost` request becomes a response: path mapping, asset lookup with its
// fallbacks, content type decision, optional content-security-policy processing and headers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "host/local_scheme/core/scheme_types.hpp"
#include "runtime/assets/asset_store.hpp"

namespace orm {

class Url;

inline constexpr std::string_view local_origin = "shell://localhost";
inline constexpr std::string_view asset_not_found_message = "asset not found: {}";

// Steps 1-5 of the mapping: cut query and fragment, strip the origin and one trailing "/",
// percent-decode, default to "index.html", drop one leading "/".
std::string asset_path_from_uri(std::string_view uri);

struct FoundAsset {
    std::string key;
    std::string bytes;
};
// Tries "/" + path, then ".html", then "/index.html" below it, then "/index.html".
Result<FoundAsset> find_asset(const AssetStore& store, std::string_view path);

// Content sniffing from leading bytes. Returns nullopt when the data says nothing certain.
class ContentSniffer {
  public:
    virtual ~ContentSniffer() = default;
    virtual std::optional<std::string> sniff(std::string_view bytes) const = 0;
};

std::string mime_from_extension(std::string_view path);
// Whether a sniffed type is one the leading bytes can vouch for: image, audio, video, font,
// archive, document and executable formats, HTML, XML and shell scripts. For anything else a
// sniffer says (C source for a commented stylesheet, "zero size" for an empty file) the
// extension decides.
bool trusts_sniffed_type(std::string_view mime);
std::string decide_mime(std::string_view bytes, std::string_view path,
                        const ContentSniffer& sniffer);

// A content security policy as an ordered directive map.
struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};
using CspPolicy = std::vector<CspDirective>;

CspPolicy parse_csp(std::string_view policy);
std::string serialize_csp(const CspPolicy& policy);

// Which directives the asset step may modify; the "disable" setting switches them off.
struct CspModification {
    bool script_src = true;
    bool style_src = true;
};

using NonceSource = std::function<Result<std::uint64_t>()>;

struct CspResult {
    std::string body;
    std::string header;
};
// Replaces nonce tokens in the body with fresh nonces and adds them and the hashes to the policy.
Result<CspResult> apply_csp(std::string body, CspPolicy policy, const std::vector<CspHash>& hashes,
                            CspModification modification, const NonceSource& nonce);

struct AssetServingOptions {
    std::optional<CspPolicy> policy;
    CspModification modification;
    HeaderList security_headers;
};

// The whole response to one request, including the 500 answer on any error.
SchemeResponse respond_to_asset_request(const AssetStore& store, std::string_view uri,
                                        std::string_view window_origin,
                                        const AssetServingOptions& options,
                                        const ContentSniffer& sniffer, const NonceSource& nonce);

}  // namespace orm
