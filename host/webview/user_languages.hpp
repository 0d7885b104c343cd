// SPDX-License-Identifier: Apache-2.0
#pragma once
// The user's languages for the engine: the site's navigator.language and Accept-Language, and
// spell checking in text fields with the system's dictionaries.

#include <webkit2/webkit2.h>

namespace orm::host {

// Before the context's first web process starts.
void use_user_languages(WebKitWebContext* context);
// Spell checking comes on with the view's first finished load, so start-up does not wait for
// the dictionaries.
void check_spelling_after_first_load(WebKitWebView* view);

}  // namespace orm::host
