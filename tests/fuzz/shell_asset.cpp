// SPDX-License-Identifier: Apache-2.0
// A `shell://localhost` request URI: the asset path it maps to, the lookup with its fallbacks
// and the whole response, over a small front end with a policy that gets nonces.

#include <optional>
#include <string>

#include "host/local_scheme/core/asset_response.hpp"
#include "runtime/permissions/caller_origin.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/support/brotli_assets.hpp"

using namespace orm;

namespace {

class NoSniffer final : public ContentSniffer {
  public:
    std::optional<std::string> sniff(std::string_view) const override { return std::nullopt; }
};

// Says whatever the input says, as a sniffer given odd bytes may.
class EchoSniffer final : public ContentSniffer {
  public:
    explicit EchoSniffer(std::string_view answer) : answer_(answer) {}
    std::optional<std::string> sniff(std::string_view) const override { return answer_; }

  private:
    std::string answer_;
};

const test::AssetTable& front_end() {
    static const test::AssetTable table = [] {
        test::AssetTable t;
        t.add("/index.html", "<!doctype html><script nonce=\"__SHELL_NONCE__\">x()</script>")
            .add("/app.js", "console.log(1)")
            .add("/docs.html", "<p>docs</p>")
            .add("/guide/index.html", "<p>guide</p>")
            .add("/a b.css", "p{}");
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view uri = fuzz::as_text(data, size);
    static const AssetStore store = front_end().store();
    static const NoSniffer sniffer;

    const std::string path = asset_path_from_uri(uri);
    if (auto found = find_asset(store, path)) {
        fuzz::require(store.contains(found->key), "found an asset the store lacks");
    }

    AssetServingOptions options;
    options.policy = parse_csp("default-src 'self'; script-src 'self'");
    const auto response = respond_to_asset_request(
        store, uri, window_origin_of(uri), options, sniffer,
        []() -> Result<std::uint64_t> { return std::uint64_t{0x0123456789abcdef}; });
    fuzz::require(response.status == 200 || response.status == 404 || response.status == 500,
                  "an unexpected status");

    // A sniffed type is kept only when trusted; else the extension table decides.
    const auto space = uri.find(' ');
    if (space != std::string_view::npos) {
        const EchoSniffer echo(uri.substr(0, space));
        const std::string_view file = uri.substr(space + 1);
        const std::string mime = decide_mime("x", file, echo);
        fuzz::require(mime == mime_from_extension(file) ||
                          (mime == uri.substr(0, space) && trusts_sniffed_type(mime)),
                      "an untrusted sniffed type was kept");
    }

    // The same text as a policy: writing what was read reads back the same.
    const std::string written = serialize_csp(parse_csp(uri));
    fuzz::require(serialize_csp(parse_csp(written)) == written, "policy writing is not stable");
    return 0;
}
