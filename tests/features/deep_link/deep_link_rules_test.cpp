// SPDX-License-Identifier: Apache-2.0
// The display-free rules: configuration, the start-up link, names and the launch command.

#include <gtest/gtest.h>

#include "features/deep_link/core/current_links.hpp"
#include "features/deep_link/core/deep_link_config.hpp"
#include "features/deep_link/core/handler_entry.hpp"
#include "features/deep_link/core/startup_link.hpp"

namespace orm::deep_link {
namespace {

// The result has three outcomes: an error, success without a configuration, and success with one.
// That is why a good read is tested twice, once for the result and once for the optional inside
// it.
TEST(DeepLinkConfig, ReadsOneRecordOrAListAndRejectsEverythingElse) {
    const auto one = read_deep_link_config(
        nlohmann::json::parse(R"({"desktop": {"schemes": ["ormentaplan"]}, "mobile": []})"));
    ASSERT_TRUE(one && *one);
    EXPECT_TRUE((*one)->contains_scheme("ormentaplan"));
    // Schemes are compared whole and case-sensitively: neither capitals nor a longer name with the
    // same beginning match.
    EXPECT_FALSE((*one)->contains_scheme("ORMENTAPLAN"));
    EXPECT_FALSE((*one)->contains_scheme("ormentaplan2"));

    const auto list = read_deep_link_config(nlohmann::json::parse(
        R"({"desktop": [{"schemes": ["a"]}, {"schemes": ["b", "c"], "domains": [], "name": "n",
            "role": "Viewer"}]})"));
    ASSERT_TRUE(list && *list);
    // A scheme from the second record is found too, so the lookup spans the list and not just its
    // first record.
    EXPECT_TRUE((*list)->contains_scheme("c"));
    EXPECT_FALSE((*list)->contains_scheme(""));

    // A null section is a success that holds no configuration, unlike an object without "desktop",
    // which is an error below.
    const auto absent = read_deep_link_config(nullptr);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);

    const std::string mismatch(desktop_protocol_mismatch_message);
    // One badly shaped record spoils the whole list, even after a good one, and a wrong type in an
    // optional field such as "name" counts as well. These shapes share one message; a missing
    // "desktop" has its own.
    const struct {
        const char* section;
        std::string error;
    } bad[] = {
        {R"({"desktop": "ormentaplan"})", mismatch},
        {R"({"desktop": {"schemes": "ormentaplan"}})", mismatch},
        {R"({"desktop": {}})", mismatch},
        {R"({"desktop": [{"schemes": ["a"]}, {"schemes": [1]}]})", mismatch},
        {R"({"desktop": [["a"]]})", mismatch},
        {R"({"desktop": {"schemes": ["a"], "name": 3}})", mismatch},
        {R"({"mobile": []})", "missing field `desktop`"},
    };
    for (const auto& c : bad) {
        const auto read = read_deep_link_config(nlohmann::json::parse(c.section));
        ASSERT_FALSE(read) << c.section;
        EXPECT_EQ(read.error(), c.error) << c.section;
    }
    EXPECT_FALSE(read_deep_link_config(5));
}

TEST(StartupLink, IsExactlyOneArgumentThatIsALinkOfAConfiguredScheme) {
    DeepLinkConfig config;
    config.desktop.push_back({{"ormentaplan"}});
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> link;
    } cases[] = {
        {{"prog", "ormentaplan://open/42"}, "ormentaplan://open/42"},
        {{"prog", "ORMENTAPLAN://x"}, "ormentaplan://x"},
        {{"prog", "ormentaplan:open?id=1#top"}, "ormentaplan:open?id=1#top"},
        {{"prog", "  ormentaplan://open/4 2  "}, "ormentaplan://open/4%202"},
        {{"prog"}, std::nullopt},
        {{"prog", "ormentaplan://open/42", "second"}, std::nullopt},
        {{"prog", "--flag", "ormentaplan://open/42"}, std::nullopt},
        {{"prog", "https://app.ormentaplan.de/"}, std::nullopt},
        {{"prog", "not a url"}, std::nullopt},
        {{"prog", "open/42"}, std::nullopt},
        {{"prog", ""}, std::nullopt},
        {{"prog", "ormentaplan://open/\xff"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto link = startup_link(c.args, config);
        // Turning the result into an optional string lets one comparison cover both a missing link
        // and a wrong one.
        const auto href = link ? std::optional<std::string>(link->href()) : std::nullopt;
        EXPECT_EQ(href, c.link) << testing::PrintToString(c.args);
    }

    DeepLinkConfig capitals;
    capitals.desktop.push_back({{"Ormentaplan"}});
    EXPECT_FALSE(startup_link({"prog", "Ormentaplan://x"}, capitals))
        << "the parser lower-cases the scheme, so a configured capital never matches";
}

// Before any link arrives the JSON form is null rather than an empty array. Replacing the links
// hands the new list to the callback, and later reads return the same list.
TEST(CurrentLinks, StartEmptyAndKeepWhatStartUpPutThere) {
    CurrentLinks links;
    EXPECT_EQ(links_json(links.get()), nullptr);
    std::vector<std::string> announced;
    auto url = Url::parse("ormentaplan://open/42");
    ASSERT_TRUE(url);
    links.replace_and_announce({*url}, [&](const std::vector<Url>& now) {
        for (const Url& u : now) announced.push_back(u.href());
    });
    EXPECT_EQ(announced, std::vector<std::string>{"ormentaplan://open/42"});
    const json::Value expected = {"ormentaplan://open/42"};
    EXPECT_EQ(links_json(links.get()), expected);
    EXPECT_EQ(links_json(links.get()), expected) << "reading does not consume";
}

// The entry's name is the last part of the executable's path plus a fixed ending, with a byte that
// is not UTF-8 replaced by U+FFFD. The launch path prefers the bundle's path, when there is one,
// to the executable's.
TEST(HandlerNames, ComeFromTheExecutableAndTheBundlePath) {
    EXPECT_EQ(handler_file_name("/opt/ormentaplan/ormentaplan-desktop"),
              "ormentaplan-desktop-handler.desktop");
    EXPECT_EQ(handler_file_name("/opt/bad\xff"), "bad\xEF\xBF\xBD-handler.desktop");
    EXPECT_EQ(launch_path(std::nullopt, "/usr/bin/ormentaplan-desktop"),
              "/usr/bin/ormentaplan-desktop");
    EXPECT_EQ(launch_path(std::string("/home/u/Apps/Ormentaplan.AppImage"), "/tmp/.mount/app"),
              "/home/u/Apps/Ormentaplan.AppImage");
    EXPECT_EQ(launch_path(std::string(""), "/usr/bin/x"), "") << "set but empty is still set";
    EXPECT_EQ(mime_type("ormentaplan"), "x-scheme-handler/ormentaplan");
}

// Inside the double quotes, a quote, backtick, dollar sign or backslash gets a backslash, while
// spaces, apostrophes and brackets stay as they are. A percent sign is doubled, so "/100%/x%u"
// becomes "/100%%/x%%u" and the path's own "%u" is not mistaken for the place of the link.
TEST(LaunchCommand, QuotesThePathSoTheDesktopReadsItBackAsWritten) {
    const struct {
        const char* path;
        const char* command;
    } cases[] = {
        {"/home/u/Apps/Ormentaplan.AppImage", "\"/home/u/Apps/Ormentaplan.AppImage\" %u"},
        {"/home/u/My Apps/O'plan (1).AppImage", "\"/home/u/My Apps/O'plan (1).AppImage\" %u"},
        {"/a\"b", "\"/a\\\"b\" %u"},
        {"/a`b`", "\"/a\\`b\\`\" %u"},
        {"/$HOME/x", "\"/\\$HOME/x\" %u"},
        {"/back\\slash", "\"/back\\\\slash\" %u"},
        {"/100%/x%u", "\"/100%%/x%%u\" %u"},
    };
    for (const auto& c : cases) EXPECT_EQ(launch_command(c.path), c.command) << c.path;
}

// A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". The rule
// matters because the name ends up in the handler entry, where a line break could begin another
// key and a semicolon another MIME type.
TEST(SchemeCheck, AcceptsOnlyAUrlScheme) {
    for (const char* ok : {"ormentaplan", "ORMENTAPLAN", "web+app", "a.b-c", "x1"})
        EXPECT_TRUE(check_scheme(ok)) << ok;
    for (const char* bad : {"", "1abc", "+x", "x y", "x\nMimeType=text/html", "x;text/html", "x/y",
                            "--help", "x\\", "\xC3\xA9t\xC3\xA9", "x=y", "x]"}) {
        const Status checked = check_scheme(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_NE(checked.error().find("invalid URL scheme"), std::string::npos);
        EXPECT_EQ(checked.error().find('\n'), std::string::npos) << "one line, whatever came in";
    }
}

}  // namespace
}  // namespace orm::deep_link
