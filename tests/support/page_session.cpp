// SPDX-License-Identifier: Apache-2.0
#include "tests/support/page_session.hpp"

namespace orm::test {

using namespace std::chrono_literals;

namespace {

// Drives a program through WebDriver and calls the bridge object in its pages. The constructor
// starts the session, open() loads a page and waits for the bridge, and the calling methods then
// run one of these scripts with a JSON array of arguments. Each script answers through the
// callback that WebDriver appends as the last argument, so a rejected command still counts as a
// successful script and arrives as {err: ...}. listen() and received() share window.received,
// which lives in the page and is lost on navigation.
const char* invoke_script = R"(
  const [cmd, payload, blockScheme] = arguments;
  const done = arguments[arguments.length - 1];
  if (blockScheme && !document.querySelector('meta[data-blocks-ipc]')) {
    // A content policy without the ipc scheme makes the scheme request fail as a real page's does.
    const policy = document.createElement('meta');
    policy.httpEquiv = 'Content-Security-Policy';
    policy.content = "connect-src 'self' http: https:";
    policy.dataset.blocksIpc = '';
    document.head.appendChild(policy);
  }
  window.__SHELL_INTERNALS__.invoke(cmd, payload === null ? undefined : payload)
    .then((value) => done({ ok: value instanceof ArrayBuffer ? { bytes: value.byteLength } : value }),
          (error) => done({ err: error }));
)";

// The answer is turned into a string inside the page because nlohmann::json sorts object keys:
// {"b":1,"a":2} would otherwise reach the test with a first.
const char* invoke_as_text_script = R"(
  const [cmd, payload] = arguments;
  const done = arguments[arguments.length - 1];
  window.__SHELL_INTERNALS__.invoke(cmd, payload === null ? undefined : payload)
    .then((value) => done({ ok: JSON.stringify(value) }),
          (error) => done({ err: JSON.stringify(error) }));
)";

// The key must equal the one received() builds. Event "tick" with target {"kind":"x"} gives tick
// {"kind":"x"} on both sides, as both print JSON without spaces.
const char* listen_script = R"(
  const [event, target] = arguments;
  const done = arguments[arguments.length - 1];
  window.received = window.received || {};
  const key = event + ' ' + JSON.stringify(target);
  window.received[key] = [];
  const handler = window.__SHELL_INTERNALS__.transformCallback((e) => window.received[key].push(e));
  window.__SHELL_INTERNALS__.invoke('plugin:event|listen', { event, target, handler })
    .then((id) => done({ ok: id }), (error) => done({ err: error }));
)";

}  // namespace

PageSession::PageSession(const UserHome& user, const std::string& program, const Environment& extra,
                         const std::vector<std::string>& args) {
    Environment env = user.environment();
    env["SHELL_WEBVIEW_AUTOMATION"] = "true";
    // Applied last, so extra can also override the automation variable set above.
    for (const auto& [key, value] : extra) env[key] = value;
    driver_ = std::make_unique<WebDriver>(env, user.logs());
    const auto reply = driver_->start_session(program, args);
    started_ = reply.ok();
    if (!started_) {
        start_error_ = reply.value.dump() + driver_->driver_process().stderr_text();
        return;
    }
    driver_->set_script_timeout(10s);
    // started_ also turns false when the first document does not finish loading in 30 s;
    // start_error_ is empty in that case.
    started_ = driver_->wait_for_script("return document.readyState === 'complete'", 30s);
}

bool PageSession::open(const std::string& url) {
    return driver_->navigate(url).ok() &&
           driver_->wait_for_script(
               "return document.readyState === 'complete' && !!window.__SHELL_INTERNALS__", 30s);
}

// The policy added for block_scheme stays in the document, so later calls on the same page meet it
// too, until a navigation. An ArrayBuffer answer comes back only as its length, {bytes: n}.
nlohmann::json PageSession::invoke(const std::string& cmd, const nlohmann::json& payload,
                                   bool block_scheme) {
    const auto reply =
        driver_->execute_async(invoke_script, nlohmann::json::array({cmd, payload, block_scheme}));
    return reply.ok() ? reply.value : nlohmann::json({{"driver error", reply.value}});
}

nlohmann::json PageSession::invoke_as_text(const std::string& cmd, const nlohmann::json& payload) {
    const auto reply =
        driver_->execute_async(invoke_as_text_script, nlohmann::json::array({cmd, payload}));
    return reply.ok() ? reply.value : nlohmann::json({{"driver error", reply.value}});
}

bool PageSession::listen(const std::string& event, const nlohmann::json& target) {
    const auto reply =
        driver_->execute_async(listen_script, nlohmann::json::array({event, target}));
    // A rejected listen command also gives an ok reply, so the answer itself is checked for the ok
    // key.
    return reply.ok() && reply.value.contains("ok");
}

// listen() must have run in the current document, since it creates window.received.
nlohmann::json PageSession::received(const std::string& event, const nlohmann::json& target) {
    return driver_
        ->execute("return window.received[arguments[0]]",
                  nlohmann::json::array({event + " " + target.dump()}))
        .value;
}

int PageSession::program_pid() {
    const auto children = child_pids(driver_->driver_process().pid());
    // Gives -1 unless there is exactly one child, for instance after the program has ended.
    return children.size() == 1 ? children.front() : -1;
}

}  // namespace orm::test
