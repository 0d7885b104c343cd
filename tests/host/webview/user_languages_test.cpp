// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/user_languages.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orm::host {
namespace {

using Variables = std::map<std::string, std::string>;

// Feeds the lookup from a map instead of the process environment, so a case depends only on the
// variables it lists.
std::vector<std::string> names(const Variables& variables) {
    return user_locale_names([&](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        // An absent variable gives nullopt but one set to "" gives an empty string, so the
        // set-but-empty case really differs from the unset one.
        if (it == variables.end()) return std::nullopt;
        return it->second;
    });
}

// The rows pin LC_ALL over LC_MESSAGES over LANG, and LANGUAGE over LANG.
TEST(UserLanguages, FromTheFirstLocaleVariableSetAsGlibReadsThem) {
    struct Case {
        Variables variables;
        // Hyphenated tags, expected from preferred_languages; with no usable locale this is en-US,
        // never empty.
        std::vector<std::string> site;
        // Underscored names, expected from spell_checking_languages. There is no en-US fallback
        // here: LANG=C.UTF-8 expects an empty list.
        std::vector<std::string> spelling;
    } cases[] = {
        {{{"LANG", "C.UTF-8"}}, {"en-US"}, {}},
        {{}, {"en-US"}, {}},
        {{{"LANG", "POSIX"}}, {"en-US"}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}, {"de_DE"}},
        {{{"LANG", "de_AT.UTF-8@euro"}}, {"de-AT"}, {"de_AT"}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CH.UTF-8"}}, {"fr-CH"}, {"fr_CH"}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CH"}, {"LC_ALL", "it_IT"}},
         {"it-IT"},
         {"it_IT"}},
        // LANGUAGE wins and lists several; C and repeats drop out.
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de_DE:de:C:de_DE.UTF-8:en"}},
         {"de-DE", "de", "en"},
         {"de_DE", "de", "en"}},
        // Set but empty counts as unset.
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "nl_BE.UTF-8"}}, {"nl-BE"}, {"nl_BE"}},
        {{{"LANG", "es_419.UTF-8"}}, {"es-419"}, {"es_419"}},
        // Not locale names at all.
        {{{"LANG", "C"}, {"LANGUAGE", "x:de_DEU:1de:deutsch_DE:de_:" + std::string(80, 'a')}},
         {"en-US"},
         {}},
    };
    for (const auto& c : cases) {
        // Both expectations start from this one list, so they differ only in form and fallback.
        const auto list = names(c.variables);
        EXPECT_EQ(preferred_languages(list), c.site) << ::testing::PrintToString(c.variables);
        EXPECT_EQ(spell_checking_languages(list), c.spelling)
            << ::testing::PrintToString(c.variables);
    }
}

// The language part goes to lower case, the region to upper, and the codeset is dropped.
TEST(UserLanguages, CaseIsNormalised) {
    EXPECT_EQ(language_tag("DE_de.utf8"), "de-DE");
    EXPECT_EQ(spelling_language("pt_br"), "pt_BR");
}

}  // namespace
}  // namespace orm::host
