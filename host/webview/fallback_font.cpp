// SPDX-License-Identifier: Apache-2.0
#include "host/webview/fallback_font.hpp"

#include <pango/pangocairo.h>

#include "base/base64.hpp"
#include "host/gobject_ptr.hpp"
#include "host/webview/core/offline_page.hpp"

namespace orm::host {

namespace {

// Pango names its generic families even where no font backs them; a letter is what counts.
bool fonts_available() {
    // Pango keeps ownership of the default map, so unlike the context and font it is not adopted.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (!map) return false;
    auto context = GObjectPtr<PangoContext>::adopt(pango_font_map_create_context(map));
    PangoFontDescription* description = pango_font_description_from_string("sans-serif");
    auto font =
        GObjectPtr<PangoFont>::adopt(pango_font_map_load_font(map, context.get(), description));
    pango_font_description_free(description);
    return font && pango_font_has_char(font.get(), 'A');
}

}  // namespace

void provide_fallback_font() {
    static bool done = false;
    if (done) return;
    done = true;
    const auto font = fallback_font_data();
    // Empty data is tested first, so a build without an embedded font skips the Pango lookup.
    if (font.empty() || fonts_available()) return;
    set_notice_page_fallback_font("data:font/ttf;base64," + base64::encode(font));
}

}  // namespace orm::host
