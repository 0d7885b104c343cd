// SPDX-License-Identifier: Apache-2.0
#include "host/local_scheme/shell_scheme.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

#include "base/random.hpp"
#include "host/gobject_ptr.hpp"

namespace orm::host {

// Guesses from the bytes alone, as no file name is passed. Each nullopt sends `decide_mime` to the
// extension. GLib hands over both strings, and the `GCharPtr` holders free them on every return.
std::optional<std::string> GioContentSniffer::sniff(std::string_view bytes) const {
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()),
                                       bytes.size(), &uncertain));
    if (!type || uncertain) return std::nullopt;
    GCharPtr mime(g_content_type_get_mime_type(type.get()));
    if (!mime) return std::nullopt;
    std::string result = mime.get();
    // An unknown binary says nothing about what the file is; the extension decides then.
    if (result == "application/octet-stream") return std::nullopt;
    return result;
}

// Without a configured policy `policy` stays empty, and responses get no policy processing.
AssetServingOptions asset_serving_options(const Configuration& config) {
    AssetServingOptions options;
    if (config.app.csp) options.policy = parse_csp(*config.app.csp);
    // When the setting is absent both directives keep their default of true. A list holding only
    // `style-src` leaves scripts modifiable and styles not.
    if (const auto& disabled = config.app.disable_asset_csp_modification) {
        auto contains = [&](std::string_view name) {
            return std::find(disabled->begin(), disabled->end(), name) != disabled->end();
        };
        // An empty list stands for the flag form: nothing may be modified.
        options.modification.script_src = !disabled->empty() && !contains("script-src");
        options.modification.style_src = !disabled->empty() && !contains("style-src");
    }
    if (config.app.security_headers) {
        options.security_headers.assign(config.app.security_headers->begin(),
                                        config.app.security_headers->end());
    }
    return options;
}

// Options are parsed once here and shared by all copies of the handler. They must be built before
// `context` is moved into the lambda. The handler's share of `context` keeps the assets alive as
// long as it exists.
SchemeHandler make_shell_scheme_handler(std::shared_ptr<const BuildContext> context,
                                        std::string window_origin) {
    auto options =
        std::make_shared<const AssetServingOptions>(asset_serving_options(context->config));
    return [context = std::move(context), options, window_origin = std::move(window_origin)](
               std::string_view, SchemeRequest request, SchemeResponder respond) {
        static const GioContentSniffer sniffer;
        // 8 random bytes read as a native-order 64-bit number.
        const NonceSource nonce = []() -> Result<std::uint64_t> {
            std::uint8_t bytes[8];
            // A failure here travels through `apply_csp` and becomes a 500 answer, so no page goes
            // out with a missing nonce.
            if (auto status = random::fill(bytes); !status) return fail(status.error());
            std::uint64_t value = 0;
            std::memcpy(&value, bytes, sizeof value);
            return value;
        };
        // Errors are already part of the response, so this single call answers every request,
        // before the handler returns.
        respond(respond_to_asset_request(context->assets, request.uri, window_origin, *options,
                                         sniffer, nonce));
    };
}

}  // namespace orm::host
