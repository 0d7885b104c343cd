// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/user_languages.hpp"

#include <algorithm>
#include <cctype>

namespace orm::host {

namespace {

// A locale name is far shorter; anything longer is not one.
constexpr std::size_t max_locale_name = 64;

// The cast to unsigned char is needed because the cctype tests are undefined for negative values,
// which bytes above 127 become where char is signed. An empty text passes, so locale_parts checks
// the length before it relies on the result.
bool all_of(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

struct LocaleParts {
    std::string language;  // lower case
    std::string region;    // upper case, or empty
};

// Splits at the first underscore and checks both halves before changing the case, so "DE_de" gives
// "de" and "DE".
std::optional<LocaleParts> locale_parts(std::string_view name) {
    if (name.size() > max_locale_name) return std::nullopt;
    // Cuts at whichever of the two marks comes first: "de_DE.UTF-8@euro" becomes "de_DE". With
    // neither mark the position is npos and the whole name stays.
    name = name.substr(0, name.find_first_of(".@"));
    const auto underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    const std::string_view region =
        underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
    // "C" is refused as too short and "POSIX" as too long.
    if (language.size() < 2 || language.size() > 3 || !all_of(language, isalpha))
        return std::nullopt;
    // A region is two letters, as in "de_DE", or three digits, as in "es_419".
    const bool region_ok = region.empty() || (region.size() == 2 && all_of(region, isalpha)) ||
                           (region.size() == 3 && all_of(region, isdigit));
    // An underscore promises a region, so "de_" is refused instead of being read as "de".
    if (underscore != std::string_view::npos && (region.empty() || !region_ok)) return std::nullopt;
    LocaleParts parts;
    for (char c : language) parts.language += static_cast<char>(std::tolower(c));
    for (char c : region) parts.region += static_cast<char>(std::toupper(c));
    return parts;
}

// Keeps the first occurrence in its place, so the user's order of preference survives.
void add_once(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

std::vector<std::string> user_locale_names(const EnvironmentLookup& lookup) {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = lookup(variable);
        // A variable set to nothing counts as unset, and the next one is tried.
        if (!value || value->empty()) continue;
        std::vector<std::string> names;
        std::string_view rest = *value;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // Empty pieces are skipped: "de::en" gives "de" and "en". The pieces are views into
            // value, so they are copied into strings before it goes out of scope.
            if (const auto name = rest.substr(0, colon); !name.empty()) names.emplace_back(name);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        // The first variable with a value ends the search, even if it holds only colons and the
        // list is empty.
        return names;
    }
    return {};
}

std::optional<std::string> language_tag(std::string_view locale_name) {
    auto parts = locale_parts(locale_name);
    if (!parts) return std::nullopt;
    return parts->region.empty() ? parts->language : parts->language + "-" + parts->region;
}

std::optional<std::string> spelling_language(std::string_view locale_name) {
    auto parts = locale_parts(locale_name);
    if (!parts) return std::nullopt;
    return parts->region.empty() ? parts->language : parts->language + "_" + parts->region;
}

std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> tags;
    for (const auto& name : locale_names) {
        // Repeats are judged on the finished tag: "de_DE.UTF-8" and "de_DE" both become "de-DE"
        // and are listed once.
        if (auto tag = language_tag(name)) add_once(tags, std::move(*tag));
    }
    if (tags.empty()) tags.emplace_back("en-US");
    return tags;
}

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> languages;
    for (const auto& name : locale_names) {
        if (auto language = spelling_language(name)) add_once(languages, std::move(*language));
    }
    return languages;
}

}  // namespace orm::host
