// SPDX-License-Identifier: Apache-2.0
// The page side of the event system run in node with a stand-in `window`: syntax of every
// script, and the store, dispatcher and unregister behaviour pages depend on.

#include "host/events/core/page_scripts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::events {
namespace {

using namespace std::chrono_literals;

EventName name(std::string_view text) {
    return EventName::parse(text).value();
}

// `status` is optional, and an empty optional does not equal 0, so a run without an exit status
// fails the callers' checks.
struct NodeRun {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// The shell returns a nonzero status when it cannot find node, which the tests turn into a skip
// instead of a failure.
bool node_available() {
    return std::system("node --version > /dev/null 2>&1") == 0;
}

NodeRun run_node(const std::vector<std::string>& args, const std::string& source) {
    // Holds the script and serves as the child's working directory, so it has to live until the
    // child has been waited for.
    test::TempDir dir;
    const auto file = dir / "script.js";
    test::write_file(file, source);
    std::vector<std::string> argv = {"node"};
    // Options go before the file name; node would pass anything after it on to the script.
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(file.string());
    test::ChildProcess child(argv, test::current_environment(), dir.path());
    NodeRun run;
    run.status = child.wait(20s);
    run.out = child.stdout_text();
    run.err = child.stderr_text();
    return run;
}

// The wrapper the bridge puts around each feature script.
std::string as_feature_script(std::string_view body) {
    return "(function () { " + std::string(body) + " })();";
}

TEST(PageScripts, EveryScriptIsWellFormed) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    // As JSON this is one string of 100002 characters, counting its quotes. It reaches node in a
    // file, so command line limits do not apply.
    const std::string big_payload = nlohmann::json(std::string(100000, 'x')).dump();
    // The rows cover the extremes of the builders: the smallest and largest 32-bit ids, an empty
    // name, targets with and without a label, and a label holding both kinds of quotes and a line
    // break, which must be escaped inside the script.
    const std::vector<std::pair<const char*, std::string>> scripts = {
        {"dispatcher", std::string(dispatcher_script())},
        {"event feature", as_feature_script(event_plugin_script())},
        {"listen", listen_script(name("shell://resize"), 0, EventTarget::window("main"), 1)},
        {"listen, unicode name and quoting label",
         listen_script(name("\xC3\xA4nderung:\xE6\x97\xA5"), 4294967295u,
                       EventTarget::webview_window("it's \"main\"\n\xE2\x80\xA8"), 4294967295u)},
        {"listen, no label", listen_script(name(""), 3, EventTarget::any(), 2)},
        {"unlisten", unlisten_script(name("deep-link://new-url"), 12)},
        {"emit", emit_script(name("e"), R"({"a":[1,2,{"b":null}]})", std::vector<EventId>{1, 2})},
        {"emit, large payload", emit_script(name("e"), big_payload, std::vector<EventId>{})},
    };
    for (const auto& [what, script] : scripts) {
        // With --check node parses the script without running it, so no `window` is needed here.
        const NodeRun run = run_node({"--check"}, script);
        // The script is cut to 400 characters to keep the large payload out of the failure
        // message.
        EXPECT_EQ(run.status, 0) << what << ":\n" << run.err << "\n" << script.substr(0, 400);
    }
}

// A page: the bridge's callback registry stood in for by recorders, then the given scripts.
std::string page(const std::vector<std::string>& scripts, std::string_view probe) {
    // runCallback copies its data through JSON, so the record keeps the values as they were at the
    // time of the call.
    std::string out = R"JS(
globalThis.window = globalThis;
const calls = [];
window.__SHELL_INTERNALS__ = {
  runCallback(id, data) { calls.push({ run: id, data: JSON.parse(JSON.stringify(data)) }); },
  unregisterCallback(id) { calls.push({ unregistered: id }); },
};
)JS";
    // The added semicolon keeps two scripts from being read as one expression when the first does
    // not end in one.
    for (const std::string& script : scripts) out += script + ";\n";
    // The probe is a function body and needs its own `return`. Without one the value is undefined,
    // which JSON.stringify leaves out, so the output then holds only `calls`.
    out += "const probe = (function () {";
    out += probe;
    out += "})();\nprocess.stdout.write(JSON.stringify({ calls, probe }));\n";
    return out;
}

nlohmann::json run_page(const std::vector<std::string>& scripts, std::string_view probe = "") {
    const NodeRun run = run_node({}, page(scripts, probe));
    EXPECT_EQ(run.status, 0) << run.err;
    // Empty output is replaced by {} because parsing an empty string would throw and hide the
    // status check above.
    return nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
}

TEST(PageScripts, DispatcherCallsEachRegisteredIdInOrderAndSkipsUnknownOnes) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    const auto window_main = EventTarget::window("main");
    const auto result = run_page({
        std::string(dispatcher_script()),
        as_feature_script(event_plugin_script()),
        // Delivered before anything listened: there is no store yet.
        emit_script(name("e"), "1", std::vector<EventId>{5}),
        listen_script(name("e"), 5, EventTarget::any(), 100),
        listen_script(name("e"), 6, window_main, 101),
        listen_script(name("other"), 7, window_main, 102),
        // 99 is an id the page does not know (a listener of the page before a reload).
        emit_script(name("e"), R"({"width":3})", std::vector<EventId>{6, 99, 5}),
        emit_script(name("unheard"), "null", std::vector<EventId>{5}),
    });
    // The ids arrive as 6, 99, 5, so handler 101 runs before 100 although 100 was registered
    // first: the emission's order counts. The last emission names id 5 under an event without
    // listeners, and since ids are looked up within their event, it calls nothing.
    const auto expected = nlohmann::json::parse(R"([
      {"run": 101, "data": {"event": "e", "payload": {"width": 3}, "id": 6}},
      {"run": 100, "data": {"event": "e", "payload": {"width": 3}, "id": 5}}
    ])");
    EXPECT_EQ(result["calls"], expected) << result.dump();
}

// In an object literal a "__proto__" key sets the prototype; the listener must get the payload
// as it was sent.
TEST(PageScripts, PayloadsWithProtoKeysArriveUnchanged) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    // The key appears at the top level, nested inside an array, and with its underscores written
    // as escapes, where a plain text search for it would miss it.
    const std::string payloads[] = {
        R"({"__proto__":{"x":1},"pad":"it's padded"})",
        R"({"a":[{"b":{"__proto__":{"polluted":true}}}]})",
        R"({"\u005f\u005fproto__":1})",
    };
    std::vector<std::string> scripts = {
        std::string(dispatcher_script()),
        listen_script(name("e"), 1, EventTarget::any(), 100),
    };
    // All payloads go to the same listener in turn, so call i belongs to payload i.
    for (const std::string& payload : payloads)
        scripts.push_back(emit_script(name("e"), payload, std::vector<EventId>{1}));
    // The recorder's JSON round trip keeps own "__proto__" members and drops prototypes.
    const auto result = run_page(scripts, R"JS(
      return calls.length === 3 && ({}).x === undefined && ({}).polluted === undefined;)JS");
    // Has to stop the test on a mismatch, since the loop below indexes `calls` by payload.
    ASSERT_EQ(result["calls"].size(), std::size(payloads)) << result.dump();
    for (std::size_t i = 0; i < std::size(payloads); ++i) {
        EXPECT_EQ(result["calls"][i]["data"]["payload"], nlohmann::json::parse(payloads[i]))
            << result["calls"][i].dump();
    }
    // The probe looks at new empty objects: finding `x` or `polluted` there would mean that a
    // payload had changed the prototype shared by all objects.
    EXPECT_EQ(result["probe"], true);
}

TEST(PageScripts, StoreHasNoPrototypesAndConfigurableEntries) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    // On an ordinary object, looking up "constructor" finds the inherited Object function, and the
    // listeners would be stored on it. `objectUntouched` checks that id 1 did not land there.
    const auto result = run_page(
        {
            std::string(dispatcher_script()),
            listen_script(name("constructor"), 1, EventTarget::any(), 10),
            listen_script(name("constructor"), 2, EventTarget::webview("main"), 11),
            // Inherited members must not look like listeners of "toString".
            emit_script(name("toString"), "null", std::vector<EventId>{1}),
        },
        R"JS(
  const store = window['__internal_unstable_listeners_object_id__'];
  const entry = Object.getOwnPropertyDescriptor(store.constructor, '2');
  return {
    storeProto: Object.getPrototypeOf(store),
    eventProto: Object.getPrototypeOf(store.constructor),
    entry: entry.value,
    configurable: entry.configurable,
    objectUntouched: Object.getOwnPropertyNames(Object).indexOf('1') < 0,
  };
)JS");
    // The emission for "toString" carries id 1, which exists only under "constructor", so no
    // callback may run.
    EXPECT_EQ(result["calls"], nlohmann::json::array());
    // Entry '2' comes from the second listen script, hence the Webview target and handler 11. It
    // has to be configurable because `delete` cannot remove a property that is not.
    EXPECT_EQ(result["probe"], nlohmann::json::parse(R"({
      "storeProto": null, "eventProto": null,
      "entry": {"target": {"kind": "Webview", "label": "main"}, "handlerId": 11},
      "configurable": true, "objectUntouched": true
    })"));
}

TEST(PageScripts, UnregisterListenerDropsTheCallbackAndTheEntry) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    // Ids 5 and 7 are removed by two routes, the plugin's function and the unlisten script, and
    // both must release the page callback as well as the entry.
    const auto result = run_page({
        std::string(dispatcher_script()),
        as_feature_script(event_plugin_script()),
        listen_script(name("e"), 5, EventTarget::any(), 100),
        listen_script(name("e"), 6, EventTarget::any(), 101),
        listen_script(name("f"), 7, EventTarget::any(), 102),
        "window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('e', 5)",
        // Unknown events and ids are nothing to unregister.
        "window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('nothing', 5)",
        "window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('e', 1234)",
        unlisten_script(name("f"), 7),
        emit_script(name("e"), "0", std::vector<EventId>{5, 6}),
        emit_script(name("f"), "0", std::vector<EventId>{7}),
    });
    // Handlers 100 and 102 are released in turn. The emission to 5 and 6 then runs only 101, and
    // the one to 7 runs nothing. The whole array is compared, so the two calls with unknown names
    // or ids must leave no record either.
    const auto expected = nlohmann::json::parse(R"([
      {"unregistered": 100},
      {"unregistered": 102},
      {"run": 101, "data": {"event": "e", "payload": 0, "id": 6}}
    ])");
    EXPECT_EQ(result["calls"], expected) << result.dump();
}

}  // namespace
}  // namespace orm::events
