/*
 * Checks how the three XDG home lookups choose between their variable, a fallback under HOME and
 * no answer. The lookups take the environment as a function, so a map stands in for it and no case
 * touches the real variables. One table of cases runs against each lookup through a function
 * pointer.
 */
#include "core/platform/xdg.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orm {
namespace {

// The closure owns its copy of the map, so it outlives the argument. A missing name gives nullopt
// and an empty value gives "", which keeps unset and empty apart as inputs.
xdg::Getenv environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(XdgDirectories, FollowTheBaseDirectoryRules) {
    using Lookup = std::optional<std::string> (*)(const xdg::Getenv&);
    struct Kind {
        const char* variable;
        Lookup lookup;
        const char* fallback;
    };
    // The fallbacks are spelled out for a HOME of /home/u, so a case that expects one must use
    // that home.
    const Kind kinds[] = {
        {"XDG_DATA_HOME", &xdg::data_home, "/home/u/.local/share"},
        {"XDG_CONFIG_HOME", &xdg::config_home, "/home/u/.config"},
        {"XDG_CACHE_HOME", &xdg::cache_home, "/home/u/.cache"},
    };
    for (const auto& k : kinds) {
        struct Case {
            std::optional<std::string> value;
            std::optional<std::string> home;
            std::optional<std::string> expected;
        };
        const Case cases[] = {
            {"/srv/xdg", "/home/u", "/srv/xdg"},
            {"/srv/xdg", std::nullopt, "/srv/xdg"},  // an absolute value needs no home
            {std::nullopt, "/home/u", k.fallback},
            {"", "/home/u", k.fallback},
            {"relative/dir", "/home/u", k.fallback},  // relative values are ignored
            {std::nullopt, std::nullopt, std::nullopt},
            {std::nullopt, "", std::nullopt},
        };
        for (const auto& c : cases) {
            std::map<std::string, std::string> values;
            if (c.value) values[k.variable] = *c.value;
            if (c.home) values["HOME"] = *c.home;
            EXPECT_EQ(k.lookup(environment(values)), c.expected)
                << k.variable << "=" << c.value.value_or("(unset)")
                << " HOME=" << c.home.value_or("(unset)");
        }
    }
    // One variable does not leak into another.
    EXPECT_EQ(xdg::config_home(environment({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}})),
              "/h/.config");
}

}  // namespace
}  // namespace orm
