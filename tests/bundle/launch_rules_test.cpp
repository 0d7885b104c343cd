// SPDX-License-Identifier: Apache-2.0
#include "bundle/launcher/launch_rules.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using orm::launcher::build_arguments;
using orm::launcher::split_exec;
using Strings = std::vector<std::string>;

// Checks the launcher's text rules without starting a process: spotting a desktop entry by name,
// reading its Exec value from a stream, splitting that value into tokens, merging tokens with
// arguments into an argv, and building the environment. The steps are tested apart from each other
// on hand-written input, although the output of split_exec has the form build_arguments takes.
// That is why quotes are still present in the tokens and gone only from the argv. Table rows use
// EXPECT checks labelled with the row, so one failing row does not hide the rest.
TEST(LauncherDesktopEntry, TakesOnlyNamesWhoseLastSuffixIsDesktop) {
    struct {
        const char* name;
        bool taken;
    } const cases[] = {
        {"ormentaplan-desktop.desktop", true},
        {"a.b.desktop", true},
        {".desktop", true},
        {"app.desktop.bak", false},
        {"app.Desktop", false},
        {"desktop", false},
        {"app.desktopx", false},
        {"AppRun.wrapped", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orm::launcher::is_desktop_entry_name(c.name), c.taken) << c.name;
    }
}

// The key has to start at the first column, so TryExec and XExec are passed over, and the search
// stops at the first hit: the result is "first %u", not "second".
TEST(LauncherDesktopEntry, ReadsTheFirstLineThatBeginsWithExec) {
    std::istringstream entry(
        "[Desktop Entry]\nName=Ormentaplan\n TryExec=x\nXExec=y\nExec=first %u\nExec=second\n");
    EXPECT_EQ(orm::launcher::find_exec_value(entry), "first %u");

    std::istringstream last_line_without_newline("[Desktop Entry]\nExec=prog \"a b\"");
    EXPECT_EQ(orm::launcher::find_exec_value(last_line_without_newline), "prog \"a b\"");

    // An entry with an empty value still counts as found. The result is an empty string, which
    // differs from the nullopt expected below when no line matches.
    std::istringstream empty_value("Exec=\n");
    EXPECT_EQ(orm::launcher::find_exec_value(empty_value), "");

    std::istringstream crlf("[Desktop Entry]\r\nName=x\r\nExec=argdump %u\r\n");
    EXPECT_EQ(orm::launcher::find_exec_value(crlf), "argdump %u");
    // The carriage return has to go even when the stream ends without a newline after it.
    std::istringstream crlf_last_line("[Desktop Entry]\r\nExec=argdump\r");
    EXPECT_EQ(orm::launcher::find_exec_value(crlf_last_line), "argdump");

    std::istringstream none("[Desktop Entry]\nName=x\n exec=y\n");
    EXPECT_EQ(orm::launcher::find_exec_value(none), std::nullopt);
}

// Runs of spaces and a trailing space give no empty tokens. A quote that is never closed takes the
// rest of the value, so the %u in that row stays inside the second token.
TEST(LauncherExecLine, SplitsAtSpacesOutsideQuotesAndKeepsTheQuotes) {
    struct {
        const char* value;
        Strings tokens;
    } const cases[] = {
        {"prog", {"prog"}},
        {"prog %u", {"prog", "%u"}},
        {"\"/opt/my app/prog\" --x \"%u\"", {"\"/opt/my app/prog\"", "--x", "\"%u\""}},
        {"prog  --a   --b ", {"prog", "--a", "--b"}},
        {"prog --title=\"two words\" %F", {"prog", "--title=\"two words\"", "%F"}},
        {"prog \"unterminated quote %u", {"prog", "\"unterminated quote %u"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_exec(c.value), c.tokens) << c.value;
}

// A single code (%u, %f) uses up the next argument, a list code (%U, %F) those that are left, and
// arguments no code used go at the end. With p %f --end and the arguments a and b, %f becomes a
// and b is appended, giving p a --end b. A code counts only as a whole token, quotes aside. An
// empty token list still yields an empty program name in front of the arguments.
TEST(LauncherExecLine, ExpandsFieldCodesWithTheArguments) {
    struct {
        const char* name;
        Strings tokens;
        Strings args;
        Strings argv;
    } const cases[] = {
        {"program only, link appended", {"p"}, {"ormentaplan://x"}, {"p", "ormentaplan://x"}},
        {"%u takes one", {"p", "%u"}, {"a", "b"}, {"p", "a", "b"}},
        {"%f takes one in place", {"p", "%f", "--end"}, {"a", "b"}, {"p", "a", "--end", "b"}},
        {"%U takes all in place",
         {"p", "--x", "%U", "--end"},
         {"a", "b"},
         {"p", "--x", "a", "b", "--end"}},
        {"%F takes all", {"p", "%F"}, {"a", "b", "c"}, {"p", "a", "b", "c"}},
        {"quoted code", {"p", "\"%u\""}, {"a b"}, {"p", "a b"}},
        {"two single codes", {"p", "%u", "%f"}, {"a", "b", "c"}, {"p", "a", "b", "c"}},
        {"codes without arguments vanish", {"p", "%u", "%F"}, {}, {"p"}},
        {"embedded code is plain text", {"p", "--url=%u"}, {"a"}, {"p", "--url=%u", "a"}},
        {"lone percent is plain text", {"p", "%"}, {}, {"p", "%"}},
        {"empty line", {}, {"a"}, {"", "a"}},
    };
    for (const auto& c : cases) {
        auto result = build_arguments(c.tokens, c.args);
        EXPECT_EQ(result.argv, c.argv) << c.name;
        EXPECT_TRUE(result.warnings.empty()) << c.name;
    }
}

// Dropped codes use up no argument, so the final %u still receives the link. The stray quote
// before %k does not hide the code, and %% counts as invalid here, not as an escaped percent sign.
TEST(LauncherExecLine, WarnsAboutUnsupportedAndInvalidFieldCodes) {
    auto result = build_arguments({"p", "%c", "%i", "\"%k", "%d", "%%", "%u"}, {"link"});
    EXPECT_EQ(result.argv, (Strings{"p", "link"}));
    EXPECT_EQ(result.warnings,
              (Strings{"WARNING: Desktop file field code %c is not currently supported",
                       "WARNING: Desktop file field code %i is not currently supported",
                       "WARNING: Desktop file field code %k is not currently supported",
                       "WARNING: Invalid desktop file field code %d",
                       "WARNING: Invalid desktop file field code %%"}));
}

TEST(LauncherEnvironment, XdgDataDirsFallsBackToTheBaseDirectoryDefault) {
    // Offers the previous value for XDG_DATA_DIRS alone and reports other variables as unset. The
    // "<missing>" marker keeps an absent entry from being mistaken for an empty one.
    auto data_dirs = [](std::optional<std::string> previous) {
        auto env = orm::launcher::launch_environment(
            "/b", [&](const char* name) -> std::optional<std::string> {
                return std::string(name) == "XDG_DATA_DIRS" ? previous : std::nullopt;
            });
        for (const auto& [name, value] : env) {
            if (name == "XDG_DATA_DIRS") return value;
        }
        return std::string("<missing>");
    };
    EXPECT_EQ(data_dirs(std::nullopt), "/b/usr/share/:/usr/local/share/:/usr/share/");
    // An empty previous value takes the default just as an unset one does. A non-empty one
    // replaces the default, as the next line shows.
    EXPECT_EQ(data_dirs(""), "/b/usr/share/:/usr/local/share/:/usr/share/");
    EXPECT_EQ(data_dirs("/opt/share"), "/b/usr/share/:/opt/share");
}

}  // namespace
