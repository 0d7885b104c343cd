// SPDX-License-Identifier: Apache-2.0
// Loaded only into the bundle's web processes: binds the text domains the program took from the
// bundle to the bundle's locale folder there too, as the engine's web process binds its own
// domain to the system's folder, where a machine without the engine has no catalogue.

#include <glib.h>
#include <libintl.h>
#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* /*extension*/, const GVariant* user_data) {
    auto* data = const_cast<GVariant*>(user_data);
    if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(sas)"))) return;
    const char* locale_dir = nullptr;
    GVariantIter* domains = nullptr;
    g_variant_get(data, "(&sas)", &locale_dir, &domains);
    // GLib binds its domain on its first translation, which must not come after ours.
    g_free(g_format_size(0));
    const char* domain = nullptr;
    while (g_variant_iter_next(domains, "&s", &domain)) {
        bindtextdomain(domain, locale_dir);
        bind_textdomain_codeset(domain, "UTF-8");
    }
    g_variant_iter_free(domains);
}
