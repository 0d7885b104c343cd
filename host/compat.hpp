// SPDX-License-Identifier: Apache-2.0
#pragma once
// GTK 3 / WebKitGTK 4.1 differences between engine versions, each with why and when it can go.

#include <webkit2/webkit2.h>

namespace orm::host::compat {

// "use-system-appearance-for-scrollbars" was deprecated in WebKitGTK 2.46 and is gone from the
// class at run time in later releases (scroll bars no longer follow the theme there at all).
// Remove once the oldest supported engine is 2.46.
inline void set_scrollbars_follow_system(WebKitSettings* settings, gboolean follow) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings),
                                     "use-system-appearance-for-scrollbars")) {
        g_object_set(settings, "use-system-appearance-for-scrollbars", follow, nullptr);
    }
}

}  // namespace orm::host::compat
