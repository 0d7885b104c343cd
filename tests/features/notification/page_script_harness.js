// SPDX-License-Identifier: Apache-2.0
// Runs the notification page script against a stand-in bridge and checks one scenario.
// Usage: node page_script_harness.js <script body file> <scenario>
'use strict';
const fs = require('fs');
const assert = require('assert/strict');

const [scriptPath, scenario] = process.argv.slice(2);
const source = fs.readFileSync(scriptPath, 'utf8');

// A page's error monitor reports every unobserved rejection: the shim must leave none.
const unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));

const NOTIFY = 'plugin:notification|notify';
const REQUEST = 'plugin:notification|request_permission';
const GRANTED = 'plugin:notification|is_permission_granted';

// `answers` maps a command to a function giving the promise the bridge returns.
// Pages are local (shell://localhost) unless `location` says otherwise; `remoteStartCheck` is
// the script as built when some grant covers remote pages.
function loadPage(answers = {}, { location = { protocol: 'shell:', hostname: 'localhost' }, remoteStartCheck = false } = {}) {
  const calls = [];
  let text = source;
  if (remoteStartCheck) {
    text = source.replace('const remoteStartCheck = false;', 'const remoteStartCheck = true;');
    assert.notEqual(text, source, 'the script holds the flag as built');
  }
  const window = {
    location,
    __SHELL_INTERNALS__: {
      invoke(cmd, payload, options) {
        calls.push({ cmd, payload, options, json: JSON.stringify(payload) });
        const answer = answers[cmd];
        return answer ? answer(payload) : new Promise(() => {});
      },
    },
  };
  // The bridge injects feature scripts as the body of a function.
  new Function('window', text)(window);
  return { window, calls, of: (cmd) => calls.filter((c) => c.cmd === cmd) };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

const scenarios = {
  async constructs_with_new() {
    const page = loadPage();
    const options = { body: 'B', data: { n: 1 } };
    const made = new page.window.Notification('Hi', options);
    const sent = page.of(NOTIFY);
    assert.equal(sent.length, 1);
    // The caller's object is read, never changed or frozen: code that reuses it keeps working.
    assert.notEqual(sent[0].payload.options, options);
    assert.deepEqual(options, { body: 'B', data: { n: 1 } });
    assert.ok(!Object.isFrozen(options));
    options.body = 'reused';
    assert.equal(sent[0].json, '{"options":{"body":"B","data":{"n":1},"title":"Hi"}}');
    assert.deepEqual(Object.getOwnPropertyNames(made), [], 'no members of its own');
    assert.ok(made instanceof page.window.Notification);
    assert.ok(made instanceof EventTarget);
    assert.equal(made.constructor, page.window.Notification);
    assert.equal(made.title, 'Hi');
    assert.equal(made.body, 'reused', 'the attributes read the options given');
    assert.equal(made.tag, '');
  },

  async behaves_as_an_event_target_that_never_fires() {
    const page = loadPage();
    const made = new page.window.Notification('Hi');
    for (const name of ['onclick', 'onshow', 'onerror', 'onclose']) assert.equal(made[name], null, name);
    const heard = [];
    made.onclick = (event) => heard.push(['onclick', event.type]);
    made.addEventListener('click', (event) => heard.push(['listener', event.type]));
    made.onshow = 'not a function';
    assert.equal(made.onshow, null);
    assert.doesNotThrow(() => made.close());
    await settle();
    assert.deepEqual(heard, [], 'nothing fires by itself');
    // The handler attributes act as event handlers when the page dispatches an event itself.
    made.dispatchEvent(new Event('click'));
    assert.deepEqual(heard, [['onclick', 'click'], ['listener', 'click']]);
    made.onclick = null;
    made.dispatchEvent(new Event('click'));
    assert.equal(heard.length, 3);
  },

  async constructs_without_new() {
    const page = loadPage();
    const returned = page.window.Notification('Hi');
    assert.ok(returned instanceof page.window.Notification);
    assert.deepEqual(page.of(NOTIFY).map((c) => c.json), ['{"options":{"title":"Hi"}}']);
  },

  async constructs_without_arguments() {
    const page = loadPage();
    const made = new page.window.Notification();
    assert.deepEqual(page.of(NOTIFY).map((c) => c.json), ['{"options":{}}']);
    assert.equal(made.title, '');
  },

  async a_page_that_may_not_notify_is_denied_without_a_rejection() {
    const refuse = (cmd) => () => Promise.reject(`Command ${cmd} not allowed by ACL`);
    const hosted = { protocol: 'https:', hostname: 'app.example.org' };
    // Refused by the shell, or a hosted page that no grant can cover and so never asks.
    for (const [answers, location, asks] of [
      [{ [NOTIFY]: refuse(NOTIFY), [GRANTED]: refuse(GRANTED), [REQUEST]: refuse(REQUEST) }, undefined, true],
      [{}, hosted, false],
    ]) {
      const page = loadPage(answers, location ? { location } : {});
      const made = new page.window.Notification('Hi', { body: 'B' });
      const heard = [];
      made.onerror = (event) => heard.push(['onerror', event.type]);
      made.addEventListener('error', () => heard.push(['listener']));
      page.window.Notification.requestPermission((value) => heard.push(['callback', value]));
      // The error event comes in a task of its own, as the Web API fires it.
      await new Promise((resolve) => setTimeout(resolve, 10));
      assert.deepEqual(unhandled, []);
      assert.deepEqual(heard.sort(), [['callback', 'denied'], ['listener'], ['onerror', 'error']]);
      assert.equal(page.window.Notification.permission, 'denied');
      assert.equal(await page.window.Notification.requestPermission(), 'denied');
      assert.equal(page.calls.length > 0, asks, JSON.stringify(page.calls.map((c) => c.cmd)));
    }
  },

  async permission_is_read_only() {
    const page = loadPage({ [GRANTED]: () => Promise.resolve(true) });
    await settle();
    const N = page.window.Notification;
    assert.equal(N.permission, 'granted');
    assert.throws(() => { N.permission = 'denied'; }, { name: 'Error', message: 'Readonly property' });
    assert.equal(N.permission, 'granted');
    assert.ok(Object.keys(N).includes('permission'), 'enumerable');
    const descriptor = Object.getOwnPropertyDescriptor(N, 'permission');
    assert.equal(typeof descriptor.get, 'function');
    assert.equal(typeof descriptor.set, 'function');
  },

  async start_check_stores_the_answer() {
    const cases = [
      [() => Promise.resolve(true), 'granted'],
      [() => Promise.resolve(false), 'denied'],
      [() => Promise.resolve(null), 'default'],
      [() => Promise.reject('Command plugin:notification|is_permission_granted not allowed by ACL'), 'denied'],
      [() => new Promise(() => {}), 'default'],
    ];
    for (const [answer, expected] of cases) {
      const page = loadPage({ [GRANTED]: answer });
      // The check is made while the script runs, with an empty arguments object.
      assert.deepEqual(page.calls.map((c) => [c.cmd, c.json]), [[GRANTED, '{}']]);
      assert.equal(page.window.Notification.permission, 'default');
      await settle();
      assert.equal(page.window.Notification.permission, expected, String(answer));
    }
    await settle();
    assert.deepEqual(unhandled, [], 'a refused check is handled by the shim itself');
  },

  async only_pages_a_grant_may_cover_make_the_start_check() {
    const hosted = { protocol: 'https:', hostname: 'app.example.org' };
    const refuse = () => Promise.reject(`Command ${GRANTED} not allowed by ACL`);
    const cases = [
      [hosted, false, []],
      [{ protocol: 'shell:', hostname: 'elsewhere' }, false, []],
      [{ protocol: 'shell:', hostname: 'localhost' }, false, [GRANTED]],
      [hosted, true, [GRANTED]],
    ];
    for (const [location, remoteStartCheck, expected] of cases) {
      const page = loadPage({ [GRANTED]: refuse }, { location, remoteStartCheck });
      assert.deepEqual(page.calls.map((c) => c.cmd), expected, JSON.stringify([location, remoteStartCheck]));
      await settle();
      assert.equal(page.window.Notification.permission, 'denied');
    }
    assert.deepEqual(unhandled, []);
  },

  async request_permission_maps_and_stores() {
    const cases = [
      ['granted', 'granted'],
      ['denied', 'denied'],
      ['prompt', 'default'],
      ['prompt-with-rationale', 'default'],
    ];
    for (const [answer, stored] of cases) {
      const page = loadPage({ [GRANTED]: () => Promise.resolve(false), [REQUEST]: () => Promise.resolve(answer) });
      await settle();
      const heard = [];
      const result = page.window.Notification.requestPermission((value) => heard.push(value), 'ignored');
      assert.ok(result instanceof Promise);
      assert.equal(await result, answer, 'resolves with the answer unmapped');
      await settle();
      assert.deepEqual(heard, [answer], 'the callback gets what the promise gives');
      assert.equal(page.window.Notification.permission, stored);
      assert.deepEqual(page.of(REQUEST).map((c) => c.json), ['{}']);
    }
  },

  async request_permission_rejection_resolves_denied() {
    const refused = 'Command plugin:notification|request_permission not allowed by ACL';
    const page = loadPage({ [GRANTED]: () => Promise.resolve(true), [REQUEST]: () => Promise.reject(refused) });
    await settle();
    assert.equal(page.window.Notification.permission, 'granted');
    assert.equal(await page.window.Notification.requestPermission(), 'denied');
    assert.equal(page.window.Notification.permission, 'denied');
  },
};

const run = scenarios[scenario];
if (!run) {
  console.error(`unknown scenario ${scenario}`);
  process.exit(2);
}
run().then(
  () => process.exit(0),
  (error) => {
    console.error(error && error.stack ? error.stack : error);
    process.exit(1);
  }
);
