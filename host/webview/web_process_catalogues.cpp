// SPDX-License-Identifier: Apache-2.0
#include "host/webview/web_process_catalogues.hpp"

#include <utility>

namespace orm::host {

namespace {

// Holds one process-wide setting and applies it to each web context passed in. It is read when a
// context is bound, so a later change does not reach contexts already bound.
WebProcessCatalogues& configured() {
    static WebProcessCatalogues catalogues;
    return catalogues;
}

}  // namespace

void use_web_process_catalogues(WebProcessCatalogues catalogues) {
    configured() = std::move(catalogues);
}

void bind_web_process_catalogues(WebKitWebContext* context) {
    const WebProcessCatalogues& catalogues = configured();
    // Nothing has been touched yet, so the context stays exactly as it was.
    if (catalogues.domains.empty() || catalogues.extension_dir.empty() ||
        !g_path_is_absolute(catalogues.locale_dir.c_str())) {
        return;
    }
    GVariantBuilder domains;
    g_variant_builder_init(&domains, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& domain : catalogues.domains)
        g_variant_builder_add(&domains, "s", domain.c_str());
    // With folder /a and domains x and y this is ('/a', ['x', 'y']). Sinking the floating
    // reference makes it ours, which the unref below gives back.
    GVariant* data =
        g_variant_ref_sink(g_variant_new("(sas)", catalogues.locale_dir.c_str(), &domains));
    webkit_web_context_set_web_extensions_directory(context, catalogues.extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, data);
    g_variant_unref(data);
    webkit_web_context_add_path_to_sandbox(context, catalogues.locale_dir.c_str(), TRUE);
}

}  // namespace orm::host
