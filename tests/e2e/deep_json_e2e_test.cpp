// SPDX-License-Identifier: Apache-2.0
// Hostile JSON from real pages: values nested far too deep, sent by the hosted site and by a
// cross-origin frame inside it over both transports, and by a local page as an event payload;
// and payloads with "__proto__" keys, which must reach listeners as they were sent.

#include <gtest/gtest.h>

#include <csignal>

#include "build_version.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Drives the running program with JSON texts that real pages would hardly send and checks its
// answers through WebDriver. One test sends arrays 100,000 levels deep from the hosted page and
// from a frame in it, then shows that the same process still answers. Another sends them from a
// local page as an event payload and measures the greatest depth that still gets through. The last
// follows payloads with a `__proto__` key to a listener. The tests share a fixture that starts the
// program with a known invoke key, since page scripts must put that key in the requests they write
// by hand.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// Defines attack(key, done): a body 100,000 levels deep with one more key after it, over the
// scheme to the one command every page may call (so the body is read) and as a posted message;
// `done` gets what the scheme answered.
constexpr const char* attack_script = R"JS(
function attack(key, done) {
  const deep = '['.repeat(100000) + ']'.repeat(100000);
  const results = {};
  fetch('ipc://localhost/' + encodeURIComponent('plugin:__SHELL_CHANNEL__|fetch'), {
    method: 'POST', body: '{"a":' + deep + ',"b":1}',
    headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
               'Shell-Invoke-Key': key }
  }).then(async (r) => { results.scheme = [r.status, await r.text()]; },
          (e) => { results.scheme = String(e); })
    .then(() => {
      const handlers = window.webkit && window.webkit.messageHandlers;
      results.posted = !!(handlers && handlers.ipc);
      if (results.posted) {
        handlers.ipc.postMessage('{"junk":' + deep + ',"cmd":"plugin:app|version","callback":1,' +
                                 '"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"any"}');
      }
      setTimeout(() => done(results), 500);
    });
}
)JS";

// Holds one user home, one site and one program per test. The order in `SetUp` matters: both pages
// are routed before the program starts, so neither is missing when it is asked for.
class DeepJson : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title><p>hosted</p>");
        // Served from another origin (localhost instead of 127.0.0.1) inside the hosted page.
        site->route_page("/frame", std::string("<!doctype html><script>") + attack_script +
                                       "attack('" + invoke_key +
                                       "', (r) => parent.postMessage(r, '*'));</script>");
        // A key the test knows, so a page script can send what the bridge's own never would.
        session = std::make_unique<PageSession>(
            user, program, Environment{{"ORMENTAPLAN_TEST_INVOKE_KEY", invoke_key}});
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with `driver`
        // still null.
        ASSERT_TRUE(session->started()) << session->start_error();
        driver = &session->driver();
    }

    // Goes to the program through its environment and to the page scripts as an argument or pasted
    // between single quotes, so it must hold no quote or backslash.
    static constexpr const char* invoke_key = "deepJsonTestKey01234";

    // Signal 0 delivers nothing and only asks whether the process exists. The check for a positive
    // pid comes first because `kill` takes 0 and negative numbers as process groups, and could
    // then succeed without the program.
    bool program_alive() {
        const int pid = session->program_pid();
        return pid > 0 && ::kill(pid, 0) == 0;
    }

    // Members are destroyed in reverse order: the session ends first, then the site it loads from,
    // then the home it runs in. `driver` points into `session` and is not valid without it.
    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
    WebDriver* driver = nullptr;
};

// Takes the `[status, text]` pair from the script; a fetch that failed gives a plain string and
// fails the array check. Column 517 follows from the body: `{"a":` takes 5 columns and the object
// is level 1, so 511 brackets reach level 512 and the 512th, at column 5 + 512 = 517, is the first
// one too deep.
bool refused_as_too_deep(const nlohmann::json& scheme) {
    return scheme.is_array() && scheme.size() == 2 && scheme[0] == 500 &&
           scheme[1].get<std::string>().starts_with("parse error at line 1, column 517: ") &&
           scheme[1].get<std::string>().ends_with("nesting deeper than 512 levels");
}

// Sends the deep texts from the top page, then from the frame, and checks after each that the
// process exists, so a failure shows which of the two ended it.
TEST_F(DeepJson, NeitherTheHostedSiteNorItsFramesCanEndTheProgram) {
    // The script must run in the hosted page, not in whatever page the program shows while
    // starting.
    ASSERT_TRUE(
        driver->wait_for_script("return location.origin === '" + site->origin() + "'", 10s));
    // Kept for the comparison at the end: a program that had ended and been started again would
    // answer too, but under another pid.
    const int pid = session->program_pid();
    ASSERT_GT(pid, 0);

    // WebDriver passes a callback as the last argument of an asynchronous script, and the call
    // returns once `done` is called with the results.
    const auto top = driver->execute_async(
        std::string(attack_script) + "attack(arguments[0], arguments[arguments.length - 1]);",
        nlohmann::json::array({invoke_key}));
    ASSERT_TRUE(top.ok()) << top.value.dump();
    EXPECT_TRUE(refused_as_too_deep(top.value["scheme"])) << top.value.dump();
    // Says only that the message handler was there and the text was posted. Its effect shows in
    // the check that follows, for which the script's wait of 500 ms leaves time.
    EXPECT_EQ(top.value["posted"], true);
    ASSERT_TRUE(program_alive());

    // The listener is added before the frame, so the frame's one message cannot be missed. The
    // port stays the same and only the host differs, which is enough to make it another origin.
    const auto frame = driver->execute_async(
        R"JS(
        const done = arguments[arguments.length - 1];
        window.addEventListener('message', (e) => done({ origin: e.origin, results: e.data }));
        const frame = document.createElement('iframe');
        frame.src = 'http://localhost:' + location.port + '/frame';
        document.body.appendChild(frame);)JS");
    ASSERT_TRUE(frame.ok()) << frame.value.dump();
    // The browser sets `e.origin`, so this proves that the results came from inside the frame and
    // not from the top page.
    EXPECT_EQ(frame.value["origin"], "http://localhost:" + std::to_string(site->port()));
    EXPECT_TRUE(refused_as_too_deep(frame.value["results"]["scheme"])) << frame.value.dump();
    ASSERT_TRUE(program_alive());

    // Still the same program, and it still answers.
    EXPECT_EQ(session->invoke("plugin:app|version"),
              nlohmann::json({{"err", "Command plugin:app|version not allowed by ACL"}}));
    // The refusal above came from the access list, as the hosted page may not call this command.
    // The same call from a local page gets a real answer, which shows that commands are still
    // carried out.
    ASSERT_TRUE(session->open("shell://localhost/blank"));
    EXPECT_EQ(session->invoke("plugin:app|version"), nlohmann::json({{"ok", build_version}}));
    EXPECT_EQ(session->program_pid(), pid);
}

// Sends the deep body over the scheme and as a posted message, then emits the deepest payload
// allowed over each transport. The meta policy added between the two emits leaves `ipc:` out of
// `connect-src`, so the second one cannot use fetch.
TEST_F(DeepJson, ALocalPageEmittingADeepPayloadGetsTheReadersMessage) {
    ASSERT_TRUE(session->open("shell://localhost/blank"));
    ASSERT_TRUE(session->listen("deep", {{"kind", "Any"}}));
    // The engine cannot write so deep a value itself, but a page script that knows the key can
    // send any text.
    const auto reply = driver->execute_async(R"JS(
        const key = arguments[0];
        const done = arguments[arguments.length - 1];
        const internals = window.__SHELL_INTERNALS__;
        const nested = (depth) => { let v = []; for (let i = 1; i < depth; i++) v = [v]; return v; };
        const emit = (payload) => internals.invoke('plugin:event|emit', { event: 'deep', payload })
          .then((v) => ({ ok: v }), (e) => ({ err: String(e) }));
        const errors = [];
        console.error = (...args) => errors.push(args.join(' '));
        (async () => {
          const body = '{"event":"deep","payload":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
          const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:event|emit'), {
            method: 'POST', body,
            headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                       'Shell-Invoke-Key': key } });
          const scheme = [response.status, await response.text()];
          // A posted message the reader refuses is answered with console.error only.
          window.webkit.messageHandlers.ipc.postMessage('{"cmd":"plugin:event|emit","callback":1,"error":2,' +
            '"payload":' + body + ',"__SHELL_INVOKE_KEY__":' + JSON.stringify(key) + '}');
          await new Promise((resolve) => setTimeout(resolve, 1000));
          // The deepest payloads a page may send still arrive whole, over either transport.
          const deepest = [await emit(nested(511))];
          const policy = document.createElement('meta');
          policy.httpEquiv = 'Content-Security-Policy';
          policy.content = "connect-src 'self' http: https:";
          document.head.appendChild(policy);
          deepest.push(await emit(nested(511)));
          done({ scheme, posted: errors, deepest });
        })();)JS",
                                             nlohmann::json::array({invoke_key}));
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    // The column is left out here, because this body has a longer start than the one
    // `refused_as_too_deep` expects.
    const auto& scheme = reply.value["scheme"];
    EXPECT_EQ(scheme[0], 500) << scheme.dump();
    EXPECT_TRUE(scheme[1].get<std::string>().ends_with("nesting deeper than 512 levels"))
        << scheme.dump();
    // The page's `console.error` was replaced before anything was sent, so the list holds all that
    // was logged until `done`: exactly the one refusal, and nothing from the two emits.
    ASSERT_EQ(reply.value["posted"].size(), 1u) << reply.value.dump();
    EXPECT_TRUE(
        reply.value["posted"][0].get<std::string>().ends_with("nesting deeper than 512 levels"))
        << reply.value.dump();
    // `nested(511)` gives 511 arrays, and the arguments object around them makes 512 levels, just
    // within the limit. An emit that works answers null.
    EXPECT_EQ(reply.value["deepest"], nlohmann::json::array({{{"ok", nullptr}}, {{"ok", nullptr}}}))
        << reply.value.dump();
    // Exactly two events: the two allowed emits arrive, while the refused texts must not reach the
    // listener.
    ASSERT_TRUE(driver->wait_for_script(
        "return (window.received['deep {\"kind\":\"Any\"}'] || []).length === 2", 10s));
    // Counts the levels in the page, so the reply is a flat list of numbers and not itself a value
    // 511 levels deep.
    const auto depths = driver->execute(R"JS(
        return window.received['deep {"kind":"Any"}'].map((e) => {
          let v = e.payload, depth = 0;
          while (Array.isArray(v)) { depth++; v = v[0]; }
          return depth;
        });)JS");
    EXPECT_EQ(depths.value, nlohmann::json({511, 511}));
}

// `JSON.parse` makes `__proto__` an ordinary member, but the same text run as a JavaScript object
// literal would set the prototype, and the key would be lost. The test fails if the payload is
// handed to listeners in that second way.
TEST_F(DeepJson, ProtoKeysReachListenersAsMembers) {
    ASSERT_TRUE(session->open("shell://localhost/blank"));
    ASSERT_TRUE(session->listen("proto", {{"kind", "Any"}}));
    const auto reply = driver->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const sent = ['{"__proto__":{"x":1},"pad":"padding"}', '{"a":[{"__proto__":{"polluted":true}}]}'];
        Promise.all(sent.map((text) => window.__SHELL_INTERNALS__.invoke('plugin:event|emit',
            { event: 'proto', payload: JSON.parse(text) })))
          .then(() => done(sent), (e) => done({ err: e }));)JS");
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    ASSERT_TRUE(driver->wait_for_script(
        "return (window.received['proto {\"kind\":\"Any\"}'] || []).length === 2", 10s));
    // Each event gives three values: its payload as text, whether its prototype is still the usual
    // one, and whether the keys `x` and `polluted` stayed off unrelated objects.
    const auto got = driver->execute(R"JS(
        return window.received['proto {"kind":"Any"}'].map((e) => [
          JSON.stringify(e.payload),
          Object.getPrototypeOf(e.payload) === Object.prototype,
          ({}).x === undefined && ({}).polluted === undefined]);)JS");
    ASSERT_TRUE(got.ok()) << got.value.dump();
    ASSERT_EQ(got.value.size(), 2u) << got.value.dump();
    for (std::size_t i = 0; i < 2; ++i) {
        // The script answers with the texts it sent, so they are compared letter for letter, key
        // order included. Matching by index also needs the events to arrive in the order of the
        // emits.
        EXPECT_EQ(got.value[i], nlohmann::json({reply.value[i], true, true})) << got.value.dump();
    }
}

}  // namespace
}  // namespace orm::test
