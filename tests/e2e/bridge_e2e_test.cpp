// SPDX-License-Identifier: Apache-2.0
// The page bridge seen from real pages: local pages invoke commands over both transports,
// the hosted site is refused, and a wrong key gets no answer.

#include <gtest/gtest.h>

#include "build_version.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// Gives each test its own user home, site and running program. Members are destroyed in reverse
// order, so the session ends while the site it talks to and the user home it was built with still
// exist. Keep the session declared after both.
class Bridge : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        // The page is routed before the session starts because the program's window opens on the
        // site, and some tests begin on that page without opening anything.
        site->route_page("/", "<!doctype html><title>Hosted</title><p>hosted</p>");
        session = std::make_unique<PageSession>(user, program);
        // A fatal failure in SetUp keeps the test body from running, so a test never sees driver
        // as null.
        ASSERT_TRUE(session->started()) << session->start_error();
        driver = &session->driver();
    }

    // A failed assertion here returns from this helper only: the test is marked as failed, but its
    // body goes on to the next statement.
    void open(const std::string& url) { ASSERT_TRUE(session->open(url)); }
    // Runs one command from the current page and gives its outcome as {"ok": value} or {"err":
    // message}, so a refusal is an ordinary result to compare. With block_scheme the scheme
    // request is made to fail and the call goes as a posted message.
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& payload = nullptr,
                          bool block_scheme = false) {
        return session->invoke(cmd, payload, block_scheme);
    }

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
    // Borrowed from session, which owns it; valid only as long as session is.
    WebDriver* driver = nullptr;
};

TEST_F(Bridge, LocalPagesInvokeOverBothTransports) {
    open("shell://localhost/blank");
    // The wrapper records the first argument of each warning and still passes it on to the
    // console. It lives in the page, so it has to be installed after open and before the first
    // call whose warning is wanted.
    ASSERT_TRUE(driver
                    ->execute(R"(
        window.warned = [];
        const warn = console.warn.bind(console);
        console.warn = (...args) => { window.warned.push(String(args[0])); warn(...args); };
        return true;)")
                    .ok());
    // The scheme round has to come first. After one failed scheme request the page stays with
    // posted messages, so in the other order the second round would no longer exercise the scheme.
    // That is also why two blocked calls leave a single warning.
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "posted message" : "scheme");
        EXPECT_EQ(invoke("plugin:app|version", nullptr, blocked),
                  nlohmann::json({{"ok", build_version}}));
        EXPECT_EQ(invoke("plugin:app|name", nullptr, blocked),
                  nlohmann::json({{"ok", "Ormentaplan"}}));
    }
    // The blocked calls went as posted messages, after one failed scheme request.
    EXPECT_EQ(driver->execute("return window.warned").value,
              nlohmann::json::array(
                  {"IPC custom protocol failed, Shell will now use the postMessage interface "
                   "instead"}));
}

TEST_F(Bridge, AnswersEachRejectionWithItsMessage) {
    open("shell://localhost/blank");
    struct Case {
        const char* cmd;
        const char* message;
    };
    // The wording shows where a call stopped. The tray command and "unknown" are answered as not
    // found, while plugin:nosuch|x is refused by the access check, so a plugin that does not exist
    // can give either message. A name with a second bar is refused and repeated whole, not cut
    // down to plugin:updater|check.
    const Case cases[] = {
        {"plugin:tray|new", "plugin tray not found"},
        {"unknown", "Command unknown not found"},
        {"plugin:nosuch|x", "Command plugin:nosuch|x not allowed by ACL"},
        {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
        {"plugin:updater|check|extra", "Command plugin:updater|check|extra not allowed by ACL"},
        {"plugin:__SHELL_CHANNEL__|fetch", "missing channel id header"},
    };
    for (const bool blocked : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.cmd) + (blocked ? " (posted)" : " (scheme)"));
            EXPECT_EQ(invoke(c.cmd, nullptr, blocked), nlohmann::json({{"err", c.message}}));
        }
    }
}

// The version command used here is one that local pages get answered, so the refusal comes from
// where the calling page was loaded and not from the command.
TEST_F(Bridge, RefusesTheHostedSite) {
    // Still on the hosted site the window opened with.
    ASSERT_TRUE(
        driver->wait_for_script("return location.origin === '" + site->origin() + "'", 10s));
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "posted message" : "scheme");
        EXPECT_EQ(invoke("plugin:app|version", nullptr, blocked),
                  nlohmann::json({{"err", "Command plugin:app|version not allowed by ACL"}}));
        EXPECT_EQ(
            invoke("plugin:notification|notify", {{"options", {{"title", "x"}}}}, blocked),
            nlohmann::json({{"err", "Command plugin:notification|notify not allowed by ACL"}}));
        // The one unchecked command is reached, and finds nothing queued for this page.
        EXPECT_EQ(invoke("plugin:__SHELL_CHANNEL__|fetch", nullptr, blocked),
                  nlohmann::json({{"err", "missing channel id header"}}));
    }
}

// A top-level let, const or class throws if the global object already has a property of that name
// that cannot be reconfigured; a function declaration throws if that property is also not both
// writable and enumerable. The error comes before the script's first statement, so pageScriptRan
// tells whether the declaration was accepted.
TEST_F(Bridge, PageScriptsMayDeclareTheProgramsGlobalNames) {
    // Each form on a hosted page of its own: a script that fails would leave no mark.
    const char* declarations[] = {
        "let ipc = 'the page';",
        "const ipc = 'the page';",
        "class ipc {}",
        "function ipc() { return 'the page'; }",
        "let isShell = 'the page';",
        "const isShell = 'the page';",
        "function isShell() { return 1; }",
    };
    for (std::size_t i = 0; i < std::size(declarations); ++i) {
        SCOPED_TRACE(declarations[i]);
        const std::string path = "/declares-" + std::to_string(i);
        // Declaration and mark share one script element on purpose: in an element of its own the
        // mark would be set even after the declaration had failed.
        site->route_page(path, std::string("<!doctype html><title>Hosted</title><script>") +
                                   declarations[i] + " window.pageScriptRan = true;</script>");
        open(site->origin() + path);
        EXPECT_EQ(driver->execute("return window.pageScriptRan === true").value, true);
        // The program's own scripts still reach the native side.
        for (const bool blocked : {false, true}) {
            // The refusal is the success here: only the native side words it, so getting it back
            // shows that the call and its reply both went through.
            EXPECT_EQ(invoke("plugin:app|version", nullptr, blocked),
                      nlohmann::json({{"err", "Command plugin:app|version not allowed by ACL"}}));
        }
    }

    // A local page that declares both keeps a working bridge over both transports.
    open("shell://localhost/shadowing");
    // The bare names are read, not window.isShell, because a top-level let or const never becomes
    // a property of window. The page's own values must win while the bridge goes on working
    // without them.
    EXPECT_EQ(driver->execute("return [window.pageScriptRan, typeof ipc, isShell]").value,
              nlohmann::json::array({true, "function", "the page"}));
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "posted message" : "scheme");
        EXPECT_EQ(invoke("plugin:app|version", nullptr, blocked),
                  nlohmann::json({{"ok", build_version}}));
    }
}

TEST_F(Bridge, ClassifiesPostedMessagesByTheCommittedPage) {
    // The hosted page starts a navigation to the local origin and posts in the same task; the
    // caller is still the hosted page, whatever address the engine reports by then.
    ASSERT_TRUE(
        driver->wait_for_script("return location.origin === '" + site->origin() + "'", 10s));
    // Setting location.href only starts the navigation, and window.stop() gives it up again, so
    // the hosted page stays alive to collect its answers. done is called once the third has
    // arrived, whether it was a value or an error.
    const auto reply = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        // A content policy without the ipc scheme: the scheme request fails and posts follow.
        const policy = document.createElement('meta');
        policy.httpEquiv = 'Content-Security-Policy';
        policy.content = "connect-src 'self' http: https:";
        document.head.appendChild(policy);
        const results = [];
        const settle = (entry) => { results.push(entry); if (results.length === 3) done(results); };
        location.href = 'shell://localhost/blank';
        for (let i = 0; i < 3; i++) {
          window.__SHELL_INTERNALS__.invoke('plugin:app|version').then((v) => settle({ ok: v }), (e) => settle({ err: e }));
        }
        window.stop();
    )");
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    ASSERT_EQ(reply.value.size(), 3u);
    // A call judged by the address being loaded would come back as ok with the version, since
    // local pages may ask for it. One such answer among the three is enough to fail.
    for (const auto& result : reply.value) {
        EXPECT_EQ(result,
                  nlohmann::json({{"err", "Command plugin:app|version not allowed by ACL"}}));
    }
}

TEST_F(Bridge, DropsAWrongKeyWithARedactedLine) {
    open("shell://localhost/blank");
    // Silence cannot be waited for, so the script gives any answer three seconds to arrive. Both
    // outcomes of the fetch are recorded, so the empty array below means the request was neither
    // answered nor failed. The flood starts 300 ms late, which lets the two short keys reach the
    // log before its lines are limited.
    const auto reply = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        const answered = [];
        fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
          method: 'POST', body: '{}',
          headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                     'Shell-Invoke-Key': 'not-the-key' }
        }).then(() => answered.push('scheme'), () => answered.push('scheme failed'));
        window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:app|version', callback: 1, error: 2, payload: {},
                                                __SHELL_INVOKE_KEY__: 'also-not-the-key' }));
        // A flood of long wrong keys leaves a few short lines and a count.
        const long = JSON.stringify({ cmd: 'plugin:app|version', callback: 1, error: 2, payload: {},
                                      __SHELL_INVOKE_KEY__: 'y'.repeat(1 << 20) });
        setTimeout(() => { for (let i = 0; i < 30; i++) window.ipc.postMessage(long); }, 300);
        setTimeout(() => done(answered), 3000);
    )");
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    EXPECT_EQ(reply.value, nlohmann::json::array());
    const std::string log = driver->driver_process().stderr_text();
    EXPECT_NE(log.find("__SHELL_INVOKE_KEY__ expected [redacted] but received not-the-key\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("__SHELL_INVOKE_KEY__ expected [redacted] but received also-not-the-key\n"),
              std::string::npos);
    // The long key is 1 << 20 = 1048576 characters of one byte each; the log keeps the first 64
    // and states the full size.
    const std::string cut = "received " + std::string(64, 'y') + "... [cut, 1048576 bytes]\n";
    int cut_lines = 0;
    for (auto at = log.find(cut); at != std::string::npos; at = log.find(cut, at + 1)) ++cut_lines;
    // Thirty long keys were posted. Only a handful may have a line of their own, and the rest must
    // show up in the count checked next.
    EXPECT_GE(cut_lines, 3);
    EXPECT_LE(cut_lines, 5);
    EXPECT_NE(log.find(" more lines not shown\n"), std::string::npos)
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    // One long key logged whole would be 1 MiB, sixteen times this bound.
    EXPECT_LT(log.size(), 64u * 1024);
}

TEST_F(Bridge, AnswersMalformedSchemeRequestsWithTheirMessage) {
    open("shell://localhost/blank");
    // Each attempt breaks one rule. Those with the key 'k' are told what is wrong with their form
    // instead of meeting the silence a wrong key gets, so the form is judged before the key.
    // Promise.all keeps the order of the attempts, so reply.value[i] belongs to attempts[i].
    const auto reply = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        const url = 'ipc://localhost/' + encodeURIComponent('plugin:app|version');
        const attempts = [
          { method: 'POST', headers: { 'Shell-Callback': '1', 'Shell-Error': '2' } },
          { method: 'POST', headers: { 'Shell-Invoke-Key': 'k', 'Shell-Error': '2' } },
          { method: 'POST', headers: { 'Shell-Invoke-Key': 'k', 'Shell-Callback': 'x', 'Shell-Error': '2' } },
          { method: 'POST', headers: { 'Content-Type': 'text/csv', 'Shell-Invoke-Key': 'k', 'Shell-Callback': '1', 'Shell-Error': '2' } },
          { method: 'PUT', headers: {} },
        ];
        Promise.all(attempts.map((init) => fetch(url, init).then(async (r) => [r.status, await r.text()])))
          .then(done, (e) => done(String(e)));
    )");
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    // If a fetch is rejected, the script hands back the error as a string, which this line reports
    // before the elements are indexed.
    ASSERT_TRUE(reply.value.is_array()) << reply.value.dump();
    ASSERT_EQ(reply.value.size(), 5u);
    EXPECT_EQ(reply.value[0], nlohmann::json({500, "missing Shell-Invoke-Key header"}));
    EXPECT_EQ(reply.value[1], nlohmann::json({500, "missing Shell-Callback header"}));
    EXPECT_EQ(reply.value[2],
              nlohmann::json({500, "Shell callback header value must be a numeric string"}));
    EXPECT_EQ(reply.value[3], nlohmann::json({500, "content type text/csv is not implemented"}));
    // This attempt lacks the headers as well, so the 405 shows that the method is judged first.
    EXPECT_EQ(reply.value[4], nlohmann::json({405, "only POST and OPTIONS are allowed"}));
}

TEST_F(Bridge, ReadsBodiesUpToTheLimitAndRefusesLargerOnes) {
    open("shell://localhost/blank");
    // Small bodies are read at once, larger ones off the main loop, and one over the limit not
    // at all; a refused call's body is never read, however large.
    const auto reply = driver->execute_async(R"(
        const [limit] = arguments;
        const done = arguments[arguments.length - 1];
        const internals = window.__SHELL_INTERNALS__;
        const call = (cmd, payload) => internals.invoke(cmd, payload).then((v) => ({ ok: v }), (e) => ({ err: e }));
        (async () => {
          const results = [];
          results.push(await call('plugin:app|version', new Uint8Array(1000)));
          results.push(await call('plugin:app|version', new Uint8Array(5 << 20)));
          results.push(await call('plugin:app|version', { text: 'x'.repeat(3 << 20) }));
          results.push(await call('plugin:app|version', new Uint8Array(limit + 1)));
          results.push(await call('plugin:nosuch|x', new Uint8Array(limit + 1)));
          // The first call after them still works.
          results.push(await call('plugin:app|name'));
          done(results);
        })();
    )",
                                             nlohmann::json::array({256 << 20}));
    ASSERT_TRUE(reply.ok()) << reply.value.dump().substr(0, 400);
    // The 256 in this text belongs to the 256 << 20 = 268435456 bytes passed to the script as
    // limit; the two have to change together. The refused bodies are one byte longer.
    const std::string too_large = "request body is larger than the 256 MiB an invocation may carry";
    // The calls are awaited one at a time, so the answers stand in call order. The fourth and
    // fifth carry bodies of the same size but get different errors, because access is decided
    // before size.
    EXPECT_EQ(reply.value, nlohmann::json::array({
                               {{"ok", build_version}},
                               {{"ok", build_version}},
                               {{"ok", build_version}},
                               {{"err", too_large}},
                               {{"err", "Command plugin:nosuch|x not allowed by ACL"}},
                               {{"ok", "Ormentaplan"}},
                           }));
}

// Small messages directly follow large ones: if number 1 with 10 characters overtook number 0 with
// 300000, seen would begin with 1, 0. The policy forces the calls onto posted messages, and the
// listener is awaited before the first emit so that no event is missed.
TEST_F(Bridge, AnswersPostedMessagesInTheirOrderWhateverTheirSize) {
    open("shell://localhost/blank");
    // Large posted messages are read off the main loop; the ones after them wait their turn.
    const auto reply = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        const policy = document.createElement('meta');
        policy.httpEquiv = 'Content-Security-Policy';
        policy.content = "connect-src 'self' http: https:";
        document.head.appendChild(policy);
        const internals = window.__SHELL_INTERNALS__;
        const seen = [];
        const handler = internals.transformCallback((e) => seen.push(e.payload.i));
        (async () => {
          await internals.invoke('plugin:event|listen', { event: 'order', target: { kind: 'Any' }, handler });
          const sizes = [300000, 10, 3000000, 10, 10, 100000, 10, 70000];
          const calls = sizes.map((n, i) =>
            internals.invoke('plugin:event|emit', { event: 'order', payload: { i, pad: 'x'.repeat(n) } }));
          const answers = await Promise.allSettled(calls);
          const deadline = Date.now() + 10000;
          while (seen.length < sizes.length && Date.now() < deadline)
            await new Promise((resolve) => setTimeout(resolve, 50));
          done({ answers: answers.map((a) => a.status), seen });
        })();
    )");
    ASSERT_TRUE(reply.ok()) << reply.value.dump().substr(0, 400);
    EXPECT_EQ(reply.value["answers"], nlohmann::json(std::vector<std::string>(8, "fulfilled")));
    // Events reach the listener apart from the answers to the emits, so the script polls for up to
    // ten seconds after the last answer. A lost event then gives a short list here instead of a
    // script that never finishes.
    EXPECT_EQ(reply.value["seen"], nlohmann::json({0, 1, 2, 3, 4, 5, 6, 7}));
}

// The frame loads the same local address that has a working bridge as a top-level page, so being
// framed is the only difference. The test reads the frame's window after its load event, when its
// scripts would have run.
TEST_F(Bridge, GivesSubFramesNoBridge) {
    open("shell://localhost/blank");
    const auto reply = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        const frame = document.createElement('iframe');
        frame.src = 'shell://localhost/blank';
        frame.onload = () => done([typeof frame.contentWindow.__SHELL_INTERNALS__, frame.contentWindow.isShell === true]);
        document.body.appendChild(frame);
    )");
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    EXPECT_EQ(reply.value, nlohmann::json({"undefined", false}));
}

}  // namespace
}  // namespace orm::test
