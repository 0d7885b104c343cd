// SPDX-License-Identifier: Apache-2.0
#pragma once
// The user's languages, read from the locale variables in the order GLib reads them (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG: the first one set wins), for the site and for spell checking.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orm::host {

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The locale names of the first variable set, in order: "de_DE.UTF-8", or "de:en" split.
std::vector<std::string> user_locale_names(const EnvironmentLookup& lookup);

// "de_DE.UTF-8@euro" -> "de-DE"; nullopt for "C", "POSIX" and anything that is not a locale name.
std::optional<std::string> language_tag(std::string_view locale_name);
// The same name in the engine's spell-checking form: "de_DE".
std::optional<std::string> spelling_language(std::string_view locale_name);

// Language tags for the site, without repeats; "en-US" when no name is a language.
std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names);
// Dictionary names for the spell checker, without repeats; empty when no name is a language.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);

}  // namespace orm::host
