// Runs the notification page script against a stand-in bridge and checks one scenario.
// Usage: node page_script_harness.js <script body file> <scenario>
'use strict';
const fs = require('fs');
const assert = require('assert/strict');

const [scriptPath, scenario] = process.argv.slice(2);
const source = fs.readFileSync(scriptPath, 'utf8');

// Pages only log unobserved rejections; the shim leaves some unobserved on purpose.
process.on('unhandledRejection', () => {});

const NOTIFY = 'plugin:notification|notify';
const REQUEST = 'plugin:notification|request_permission';
const GRANTED = 'plugin:notification|is_permission_granted';

// `answers` maps a command to a function giving the promise the bridge returns.
function loadPage(answers = {}) {
  const calls = [];
  const window = {
    __SHELL_INTERNALS__: {
      invoke(cmd, payload, options) {
        calls.push({ cmd, payload, options, json: JSON.stringify(payload) });
        const answer = answers[cmd];
        return answer ? answer(payload) : new Promise(() => {});
      },
    },
  };
  // The bridge injects feature scripts as the body of a function.
  new Function('window', source)(window);
  return { window, calls, of: (cmd) => calls.filter((c) => c.cmd === cmd) };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

const scenarios = {
  async constructs_with_new() {
    const page = loadPage();
    const options = { body: 'B' };
    const made = new page.window.Notification('Hi', options);
    const sent = page.of(NOTIFY);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].payload.options, options, 'the caller object itself is sent');
    assert.equal(options.title, 'Hi');
    assert.ok(Object.isFrozen(options));
    assert.deepEqual(Reflect.ownKeys(made), []);
    assert.equal(sent[0].json, '{"options":{"body":"B","title":"Hi"}}');
  },

  async constructs_without_new() {
    const page = loadPage();
    const returned = page.window.Notification('Hi');
    assert.equal(returned, undefined);
    assert.deepEqual(page.of(NOTIFY).map((c) => c.json), ['{"options":{"title":"Hi"}}']);
  },

  async constructs_without_arguments() {
    const page = loadPage();
    new page.window.Notification();
    assert.deepEqual(page.of(NOTIFY).map((c) => c.json), ['{"options":{}}']);
  },

  async ignores_the_outcome_of_notify() {
    const page = loadPage({ [NOTIFY]: () => Promise.reject('Command plugin:notification|notify not allowed by ACL') });
    assert.doesNotThrow(() => new page.window.Notification('Hi', { body: 'B' }));
    await settle();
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
      [() => Promise.reject('Command plugin:notification|is_permission_granted not allowed by ACL'), 'default'],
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
      const result = page.window.Notification.requestPermission(() => {}, 'ignored');
      assert.ok(result instanceof Promise);
      assert.equal(await result, answer, 'resolves with the answer unmapped');
      assert.equal(page.window.Notification.permission, stored);
      assert.deepEqual(page.of(REQUEST).map((c) => c.json), ['{}']);
    }
  },

  async request_permission_rejection_keeps_the_value() {
    const denied = 'Command plugin:notification|request_permission not allowed by ACL';
    const page = loadPage({ [GRANTED]: () => Promise.resolve(true), [REQUEST]: () => Promise.reject(denied) });
    await settle();
    await assert.rejects(page.window.Notification.requestPermission(), (e) => e === denied);
    assert.equal(page.window.Notification.permission, 'granted');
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
