// SPDX-License-Identifier: Apache-2.0
#include "host/webview/user_languages.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "host/webview/core/user_languages.hpp"

namespace orm::host {

namespace {

// Reads the user's locale names from the environment and makes two language lists of them for a
// web context: the preferred languages, set at once, and the spell checking ones, set when a view
// first finishes loading. Both go to the engine as null-terminated arrays.
std::vector<std::string> locale_names() {
    return user_locale_names([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

// The pointers borrow from `list`, which must outlive them unchanged; an empty list gives just the
// closing null.
std::vector<const char*> c_strings(const std::vector<std::string>& list) {
    std::vector<const char*> pointers;
    for (const auto& item : list) pointers.push_back(item.c_str());
    pointers.push_back(nullptr);
    return pointers;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Matched by function and null data, as connected below, so the view's later loads skip this
    // work.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed),
                                         nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    // Views can share a context, so another view's load may have turned this on already.
    if (webkit_web_context_get_spell_checking_enabled(context)) return;
    const auto languages = spell_checking_languages(locale_names());
    if (languages.empty()) return;
    auto list = c_strings(languages);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace

void use_user_languages(WebKitWebContext* context) {
    const auto languages = preferred_languages(locale_names());
    auto list = c_strings(languages);
    webkit_web_context_set_preferred_languages(context, list.data());
}

void check_spelling_after_first_load(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace orm::host
