// SPDX-License-Identifier: Apache-2.0
// The scripts every page gets: their order and substitutions, string literals for any text, and
// their behaviour under node with a stand-in window, fetch, window.ipc and crypto.

#include "host/bridge/core/page_scripts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/bridge/node_run.hpp"

namespace orm {
namespace {

using bridge_test::node_available;

// Checks the scripts injected into each page, first as text and then by running them under node.
// page_scripts fills in the inputs and calls bridge_page_scripts, and the tests look for order,
// labels, key and leftover placeholders in what comes back. The behaviour tests pass the same
// scripts to expect_scenario, which writes them into a config file and lets page_harness.js play
// one named scenario; its exit status is the verdict.
const char* const placeholders[] = {"__SHELL_INVOKE_KEY_LITERAL__", "__SHELL_WINDOW_LABEL__",
                                    "__SHELL_WEBVIEW_LABEL__", "__SHELL_FREEZE_PROTOTYPE__",
                                    "__SHELL_EVENT_DISPATCHER__"};

// Stands in for the event dispatcher; it records that it ran inside the core bundle's scope
// after `invoke` was defined there.
constexpr std::string_view dispatcher_stub =
    "window.__dispatcherSawInvoke = typeof internals.invoke === 'function';";

std::vector<std::string> feature_scripts() {
    return {std::string(path_feature_script()), std::string(drag_region_feature_script())};
}

std::vector<std::string> page_scripts(std::string_view key, std::string_view window,
                                      std::string_view webview, bool freeze = false) {
    PageScriptInputs inputs;
    inputs.invoke_key = key;
    inputs.window_label = window;
    inputs.webview_label = webview;
    inputs.freeze_prototype = freeze;
    inputs.event_dispatcher = dispatcher_stub;
    inputs.feature_scripts = feature_scripts();
    return bridge_page_scripts(inputs);
}

// Counts overlapping matches too, since the search resumes one character after each hit. The part
// must not be empty, or it would match at each position.
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(PageScripts, ComeInOrderWithEverythingFilledIn) {
    // The key is full of punctuation, so a fill-in that treats some characters specially would
    // damage it.
    const std::string key = "Kq3#x>%Y0.b?zZ1[wV*e";
    // The two labels differ, so swapped fill-ins would show. The closing quote in the searched
    // text keeps main from matching main-webview.
    const auto scripts = page_scripts(key, "main", "main-webview");
    // Four fixed scripts and the two feature scripts; the bare inputs further down give just the
    // four.
    ASSERT_EQ(scripts.size(), 6u);
    EXPECT_NE(scripts[0].find("isShell"), std::string::npos) << "bootstrap first";
    EXPECT_EQ(count(scripts[1], js_string_literal(key)), 1u) << "transport holds the key once";
    EXPECT_EQ(count(scripts[1], "'ipc://localhost/'"), 1u);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (i == 1) continue;
        EXPECT_EQ(scripts[i].find(key), std::string::npos)
            << "only the transport knows the key: " << i;
    }
    EXPECT_NE(scripts[2].find("label: \"main\""), std::string::npos) << scripts[2];
    EXPECT_NE(scripts[2].find("label: \"main-webview\""), std::string::npos) << scripts[2];
    EXPECT_NE(scripts[3].find(dispatcher_stub), std::string::npos)
        << "core bundle carries the dispatcher";
    EXPECT_EQ(scripts[3].find("Object.freeze(Object.prototype)"), std::string::npos);
    // This wrapper is spelled out by hand and the next one uses wrap_feature_script, so the helper
    // cannot change shape unnoticed.
    EXPECT_EQ(scripts[4], "(function () { " + std::string(path_feature_script()) + " })();");
    EXPECT_EQ(scripts[5], wrap_feature_script(drag_region_feature_script()));
    for (const std::string& script : scripts) {
        for (const char* placeholder : placeholders)
            EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
    }

    const auto frozen = page_scripts(key, "main", "main", true);
    EXPECT_EQ(count(frozen[3], "Object.freeze(Object.prototype);"), 1u);
    EXPECT_EQ(wrap_feature_script(""), "(function () {  })();");

    PageScriptInputs bare;
    bare.invoke_key = key;
    EXPECT_EQ(bridge_page_scripts(bare).size(), 4u) << "no features, no feature scripts";
}

// With --check node parses a script without running it, so no window or other page object is
// needed. The bridge script is added by hand because bridge_page_scripts does not return it.
TEST(PageScripts, EveryScriptIsValidJavaScript) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    for (const bool freeze : {false, true}) {
        auto scripts = page_scripts("key", "main", "main", freeze);
        scripts.emplace_back(ipc_bridge_script());
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            const auto run =
                bridge_test::run_node({{"script.js", scripts[i]}}, {"--check", "script.js"});
            EXPECT_EQ(run.status, 0) << "script " << i << ":\n" << run.err;
        }
    }
}

// Sends each text through js_string_literal, lets node evaluate the literals as one array and
// compares what comes back. Broken UTF-8 is the exception: its bad bytes come back as U+FFFD, as
// in the last three cases.
TEST(JsStringLiteral, GivesBackAnyTextExactly) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"it's \"quoted\"", "it's \"quoted\""},
        {"back\\slash \\u0041 \\", "back\\slash \\u0041 \\"},
        {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
        {"line\nbreak\r\ttab\x01\x1f\x7f", "line\nbreak\r\ttab\x01\x1f\x7f"},
        {"\xE2\x80\xA8 and \xE2\x80\xA9", "\xE2\x80\xA8 and \xE2\x80\xA9"},
        {"\xC3\xA4 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC3\xA4 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"${template} `tick`", "${template} `tick`"},
        // Invalid UTF-8 becomes U+FFFD and never swallows the text around it.
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3(", "\xEF\xBF\xBD("},
        {"end\xE2\x82", "end\xEF\xBF\xBD"},
    };
    std::string script = "process.stdout.write(JSON.stringify([\n";
    for (const auto& [text, expected] : cases) {
        const std::string literal = js_string_literal(text);
        // The literal stays on one line and is plain ASCII, whatever the engine's line rules.
        for (const char c : literal) {
            // Bytes from 0x80 up fail here whether char is signed or not: as negative values they
            // are below 0x20, as positive ones above 0x7f.
            EXPECT_TRUE(c >= 0x20 && c < 0x7f)
                << "byte " << int(static_cast<unsigned char>(c)) << " in " << literal;
        }
        script += literal + ",\n";
    }
    // The comma after the last literal adds no element in a JavaScript array, so the size check
    // below still holds.
    script += "]));\n";
    const auto run = bridge_test::run_script(script);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto values = nlohmann::json::parse(run.out);
    ASSERT_EQ(values.size(), std::size(cases));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].get<std::string>(), cases[i].second) << i;
}

// Runs one scenario of page_harness.js over the given scripts.
void expect_scenario(const std::string& scenario, const std::vector<std::string>& scripts,
                     std::string_view key, std::string_view window, std::string_view webview) {
    // Dumping to JSON throws on invalid UTF-8, so keys and labels passed here must be well formed.
    const nlohmann::json config = {{"scripts", scripts},
                                   {"ipcScript", std::string(ipc_bridge_script())},
                                   {"key", std::string(key)},
                                   {"windowLabel", std::string(window)},
                                   {"webviewLabel", std::string(webview)}};
    // The harness is not among the written files, so its path is passed on as it stands, while
    // config.json becomes the full path of the temporary copy.
    const auto run = bridge_test::run_node(
        {{"config.json", config.dump()}},
        {ORMENTAPLAN_SOURCE_DIR "/tests/host/bridge/page_harness.js", "config.json", scenario});
    // Both outputs are shown on failure, so the harness may report on either one.
    EXPECT_EQ(run.status, 0) << scenario << ":\n" << run.out << run.err;
}

class PageBehaviour : public testing::TestWithParam<const char*> {};

TEST_P(PageBehaviour, Holds) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    const std::string key = "s3cr3t.Key-0123456789";
    expect_scenario(GetParam(), page_scripts(key, "main", "main"), key, "main", "main");
}

// Each value is a scenario name known to the harness and also serves as the test's name, so it may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bridge, PageBehaviour,
    testing::Values("invoke_posts_to_the_ipc_scheme", "responses_settle_the_promise",
                    "fetch_failure_switches_to_posted_messages", "payload_serializer",
                    "callback_registry", "invoke_before_ipc_is_queued", "globals", "drag_region",
                    "page_replaced_globals_never_see_the_key",
                    "at_most_a_thousand_scheme_requests_wait_on_the_engine",
                    "an_answer_that_fails_on_the_page_frees_its_place"),
    [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

// Kept apart from the list above because the scripts must be built with freezing turned on.
TEST(PageBehaviour, FreezesThePrototypeWhenAsked) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    expect_scenario("prototype_frozen", page_scripts("k", "main", "main", true), "k", "main",
                    "main");
}

// Keys and labels with quotes, script tags, line separators and line breaks must reach the page
// unchanged.
TEST(PageBehaviour, HostileKeysAndLabelsArriveIntact) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    // If fill-ins were made one after another, a key that spells a label's placeholder would be
    // replaced in a later pass. The last case does the same for replacement patterns: $& would
    // expand to the matched text in a regex-style replace.
    const struct {
        std::string key, window, webview;
    } cases[] = {
        {"it's \"a\" \\ key", "</script>", "\xE2\x80\xA8\xE2\x80\xA9"},
        {"'); alert(1); ('", "\"; x = \"", "line\nbreak"},
        // Text that looks like the scripts' own placeholders is still just text.
        {"__SHELL_INVOKE_KEY_LITERAL__", "__SHELL_WEBVIEW_LABEL__", "__SHELL_WINDOW_LABEL__"},
        {"$& $1 $$", "$`", "$'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        expect_scenario("labels_and_key", page_scripts(c.key, c.window, c.webview), c.key, c.window,
                        c.webview);
        // The ordinary globals scenario runs as well, so an odd label may not break the rest of
        // the page's setup.
        expect_scenario("globals", page_scripts(c.key, c.window, c.webview), c.key, c.window,
                        c.webview);
    }
}

}  // namespace
}  // namespace orm
