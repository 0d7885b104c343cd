// SPDX-License-Identifier: Apache-2.0
// Runs the bridge's page scripts against a stand-in window and checks one scenario.
// Usage: node page_harness.js <config.json> <scenario>
// The config holds the assembled scripts in injection order and the key and labels they carry.
'use strict';
const fs = require('fs');
const vm = require('vm');
const assert = require('assert/strict');

const [configPath, scenario] = process.argv.slice(2);
const config = JSON.parse(fs.readFileSync(configPath, 'utf8'));

// The stand-ins record with the methods as they were, whatever a scenario's page replaces.
const append = Function.prototype.call.bind(Array.prototype.push);

const settle = async (rounds = 5) => {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setImmediate(resolve));
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(condition, ms) {
  const deadline = Date.now() + ms;
  while (!condition() && Date.now() < deadline) await sleep(5);
  return condition();
}

// Tracks a promise without ever leaving a rejection unobserved.
function outcome(promise) {
  const seen = { state: 'pending' };
  promise.then(
    (value) => Object.assign(seen, { state: 'resolved', value }),
    (value) => Object.assign(seen, { state: 'rejected', value }),
  );
  return seen;
}

// A fetch response; header lookup ignores case as the engine's does.
function response({ headers = {}, body = '' }) {
  const lower = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
  return {
    headers: { get: (name) => (name.toLowerCase() in lower ? lower[name.toLowerCase()] : null) },
    json: async () => JSON.parse(body),
    text: async () => body,
    arrayBuffer: async () => (body instanceof ArrayBuffer ? body : new TextEncoder().encode(body).buffer),
  };
}

// Installs the stand-ins, runs the scripts at "document start" and returns what the page did.
// `randoms` are the words crypto.getRandomValues hands out first, in order over every array it
// fills; after them it counts from 1000.
function loadPage({ randoms = [], scripts = config.scripts, before } = {}) {
  const page = { fetches: [], posted: [], warnings: [], errors: [], listeners: [] };
  const words = [...randoms];
  let counter = 1000;
  globalThis.window = globalThis;
  Object.defineProperty(globalThis, 'crypto', {
    configurable: true,
    value: {
      getRandomValues(array) {
        for (let i = 0; i < array.length; i++) array[i] = words.length ? words.shift() : counter++;
        return array;
      },
    },
  });
  Object.defineProperty(globalThis, 'fetch', {
    configurable: true,
    writable: true,
    value: (url, init) => new Promise((resolve, reject) => append(page.fetches, { url, init, resolve, reject })),
  });
  // The web view's message handler; the real window.ipc script forwards to it.
  globalThis.webkit = { messageHandlers: { ipc: { postMessage: (text) => append(page.posted, text) } } };
  globalThis.document = { addEventListener: (type, listener) => page.listeners.push({ type, listener }) };
  console.warn = (...args) => page.warnings.push(args);
  console.error = (...args) => page.errors.push(args);
  if (before) before();
  vm.runInThisContext(config.ipcScript, { filename: 'ipc.js' });
  scripts.forEach((script, i) => vm.runInThisContext(script, { filename: `page-script-${i}.js` }));
  page.internals = window.__SHELL_INTERNALS__;
  return page;
}

const scenarios = {
  async invoke_posts_to_the_ipc_scheme() {
    const page = loadPage({ randoms: [7, 8, 9, 10] });
    page.internals.invoke('plugin:app|version');
    assert.equal(page.fetches.length, 1);
    const [first] = page.fetches;
    assert.equal(first.url, 'ipc://localhost/plugin%3Aapp%7Cversion');
    assert.equal(first.init.method, 'POST');
    assert.equal(first.init.body, '{}');
    assert.deepEqual({ ...first.init.headers }, {
      'Content-Type': 'application/json',
      'Shell-Callback': '7',
      'Shell-Error': '8',
      'Shell-Invoke-Key': config.key,
    });
    assert.deepEqual([...page.internals.callbacks.keys()], [7, 8]);

    // Caller headers go first; the bridge's own ones cannot be overridden.
    page.internals.invoke('plugin:a|b c/\u00e4?#', { x: 1 }, {
      headers: { 'X-Extra': 'v', 'Content-Type': 'text/csv', 'Shell-Invoke-Key': 'forged', 'Shell-Callback': '1' },
    });
    const second = page.fetches[1];
    assert.equal(second.url, 'ipc://localhost/plugin%3Aa%7Cb%20c%2F%C3%A4%3F%23');
    assert.equal(second.init.body, '{"x":1}');
    assert.deepEqual({ ...second.init.headers }, {
      'X-Extra': 'v',
      'Content-Type': 'application/json',
      'Shell-Callback': '9',
      'Shell-Error': '10',
      'Shell-Invoke-Key': config.key,
    });
    assert.equal(page.posted.length, 0);
  },

  async responses_settle_the_promise() {
    const page = loadPage();
    const acl = 'Command plugin:app|version not allowed by ACL';
    const cases = [
      { what: 'ok JSON', headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' },
        body: '{"v":"1.2.3"}', state: 'resolved', value: { v: '1.2.3' } },
      { what: 'ok JSON, listed type', headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json,text/plain' },
        body: '[1]', state: 'resolved', value: [1] },
      { what: 'ok bytes', headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/octet-stream' },
        body: new Uint8Array([0, 255]).buffer, state: 'resolved', bytes: [0, 255] },
      { what: 'ok without a type', headers: { 'Shell-Response': 'ok' }, body: 'ab', state: 'resolved', bytes: [97, 98] },
      { what: 'error value', headers: { 'Shell-Response': 'error', 'Content-Type': 'application/json' },
        body: JSON.stringify(acl), state: 'rejected', value: acl },
      { what: 'parse failure', headers: { 'Content-Type': 'text/plain' }, body: 'missing Origin header',
        state: 'rejected', value: 'missing Origin header' },
      { what: 'method not allowed', headers: { 'Content-Type': 'text/plain' },
        body: 'only POST and OPTIONS are allowed', state: 'rejected', value: 'only POST and OPTIONS are allowed' },
      { what: 'ok mark is case-sensitive', headers: { 'Shell-Response': 'OK', 'Content-Type': 'text/plain' },
        body: 'x', state: 'rejected', value: 'x' },
    ];
    for (const c of cases) {
      const seen = outcome(page.internals.invoke('plugin:app|version'));
      page.fetches.at(-1).resolve(response(c));
      await settle();
      assert.equal(seen.state, c.state, c.what);
      if (c.bytes) {
        assert.ok(seen.value instanceof ArrayBuffer, c.what);
        assert.deepEqual(Array.from(new Uint8Array(seen.value)), c.bytes, c.what);
      } else {
        assert.deepEqual(seen.value, c.value, c.what);
      }
      assert.equal(page.internals.callbacks.size, 0, `${c.what}: both callbacks are gone`);
    }
    assert.equal(page.posted.length, 0);
  },

  async fetch_failure_switches_to_posted_messages() {
    const page = loadPage({ randoms: [1, 2, 3, 4, 5, 6] });
    const first = outcome(page.internals.invoke('plugin:app|version', { a: new Map([['k', 1]]) },
      { headers: { 'X-Extra': 'v' } }));
    const failure = new TypeError('Load failed');
    page.fetches[0].reject(failure);
    await settle();
    assert.deepEqual(page.warnings,
      [['IPC custom protocol failed, Shell will now use the postMessage interface instead', failure]]);
    assert.equal(page.posted.length, 1);
    assert.equal(typeof page.posted[0], 'string');
    assert.deepEqual(JSON.parse(page.posted[0]), {
      cmd: 'plugin:app|version', callback: 1, error: 2,
      options: { headers: { 'X-Extra': 'v' }, customProtocolIpcBlocked: true },
      payload: { a: { k: 1 } },
      __SHELL_INVOKE_KEY__: config.key,
    });

    // Every later call skips the scheme.
    const second = outcome(page.internals.invoke('plugin:event|listen', new Uint8Array([1, 2])));
    page.internals.invoke('plugin:x|y', { b: new Uint8Array([9]).buffer }, {});
    assert.equal(page.fetches.length, 1);
    assert.deepEqual(JSON.parse(page.posted[1]), {
      cmd: 'plugin:event|listen', callback: 3, error: 4,
      options: { customProtocolIpcBlocked: true }, payload: [1, 2], __SHELL_INVOKE_KEY__: config.key,
    });
    assert.deepEqual(JSON.parse(page.posted[2]).payload, { b: [9] });

    // Answers now come back as scripts calling runCallback.
    page.internals.runCallback(1, '1.2.3');
    page.internals.runCallback(4, 'Command plugin:event|listen not allowed by ACL');
    await settle();
    assert.deepEqual(first, { state: 'resolved', value: '1.2.3' });
    assert.deepEqual(second, { state: 'rejected', value: 'Command plugin:event|listen not allowed by ACL' });
    assert.deepEqual([...page.internals.callbacks.keys()], [5, 6]);
  },

  async page_replaced_globals_never_see_the_key() {
    const util = require('util');
    // Each hook is what a hosted page could install after our scripts ran; `seen` collects what
    // it was handed. undo() puts the global back for the next case.
    const cases = [
      { what: 'fetch', install(seen) {
        const saved = window.fetch;
        window.fetch = (url, init) => { seen.push(init); return saved(url, init); };
        return () => { window.fetch = saved; };
      } },
      { what: 'Headers', install(seen) {
        const saved = globalThis.Headers;
        globalThis.Headers = class extends saved { constructor(init) { seen.push(init); super(init); } };
        return () => { globalThis.Headers = saved; };
      } },
      { what: 'Request', install(seen) {
        const saved = globalThis.Request;
        globalThis.Request = function (url, init) { seen.push(init); return new saved(url, init); };
        return () => { globalThis.Request = saved; };
      } },
      { what: 'JSON.stringify', install(seen) {
        const saved = JSON.stringify;
        JSON.stringify = function (...args) { seen.push(args); return saved.apply(this, args); };
        return () => { JSON.stringify = saved; };
      } },
      { what: 'a setter for the key header on Object.prototype', install(seen) {
        Object.defineProperty(Object.prototype, 'Shell-Invoke-Key',
          { set(v) { seen.push(v, this); }, configurable: true });
        return () => { delete Object.prototype['Shell-Invoke-Key']; };
      } },
      { what: 'getters for every fetch option on Object.prototype', install(seen) {
        const names = ['signal', 'window', 'mode', 'credentials', 'cache', 'redirect', 'referrer',
          'referrerPolicy', 'integrity', 'keepalive', 'priority', 'duplex', 'get', 'set', 'value'];
        for (const name of names) {
          Object.defineProperty(Object.prototype, name,
            { get() { seen.push(this); return undefined; }, configurable: true });
        }
        return () => { for (const name of names) delete Object.prototype[name]; };
      } },
      { what: 'an inherited __SHELL_TO_IPC_KEY__', install(seen) {
        Object.defineProperty(Object.prototype, '__SHELL_TO_IPC_KEY__', {
          value: function () { seen.push(this); return 'replaced'; }, configurable: true, writable: true });
        return () => { delete Object.prototype.__SHELL_TO_IPC_KEY__; };
      } },
      { what: 'Map[Symbol.hasInstance]', install(seen) {
        Object.defineProperty(Map, Symbol.hasInstance,
          { value: (v) => { seen.push(v); return false; }, configurable: true });
        return () => { delete Map[Symbol.hasInstance]; };
      } },
      { what: 'array and string methods', install(seen) {
        const saved = [Array.prototype.push, Array.prototype.map, Array.prototype[Symbol.iterator],
          String.prototype.slice, String.prototype.substring, Function.prototype.call,
          Function.prototype.apply, Function.prototype.bind];
        const spy = (original) => function (...args) {
          seen[seen.length] = [this, args];  // not push, which is spied on too
          return original.apply(this, args);
        };
        Array.prototype.push = spy(saved[0]);
        Array.prototype.map = spy(saved[1]);
        Array.prototype[Symbol.iterator] = spy(saved[2]);
        String.prototype.slice = spy(saved[3]);
        String.prototype.substring = spy(saved[4]);
        return () => {
          [Array.prototype.push, Array.prototype.map, Array.prototype[Symbol.iterator],
            String.prototype.slice, String.prototype.substring] = saved;
        };
      } },
      { what: 'the message handler', install(seen) {
        const handler = window.webkit.messageHandlers.ipc;
        const saved = handler.postMessage;
        handler.postMessage = (text) => seen.push(text);
        const webkit = window.webkit;
        window.webkit = { messageHandlers: { ipc: { postMessage: (text) => seen.push(text) } } };
        return () => { handler.postMessage = saved; window.webkit = webkit; };
      } },
    ];
    for (const c of cases) {
      delete globalThis.__SHELL_INTERNALS__;
      const page = loadPage();
      const seen = [];
      const undo = c.install(seen);
      try {
        page.internals.invoke('plugin:app|version', { a: new Map([['k', 1]]), b: new Uint8Array([1]) },
          { headers: { 'X-Extra': 'v' } });
        page.fetches.at(-1).reject(new TypeError('Load failed'));
        await settle();
        page.internals.invoke('plugin:app|name', { c: 1 });
        await settle();
      } finally {
        undo();
      }
      // The calls went out, key and all, the way they always do.
      assert.equal(page.fetches.length, 1, c.what);
      assert.equal(page.fetches[0].init.headers['Shell-Invoke-Key'], config.key, c.what);
      assert.equal(page.posted.length, 2, c.what);
      assert.equal(JSON.parse(page.posted[0]).__SHELL_INVOKE_KEY__, config.key, c.what);
      // What the page's code was handed never holds the key.
      assert.ok(!util.inspect(seen, { depth: 8, showHidden: true }).includes(config.key), c.what);
    }
  },

  async at_most_a_thousand_scheme_requests_wait_on_the_engine() {
    const page = loadPage();
    const seen = [];
    for (let i = 0; i < 1005; i++) {
      const payload = { i };
      const headers = { 'X-Call': String(i) };
      seen.push(outcome(page.internals.invoke('plugin:app|version', payload, { headers })));
      payload.i = -1;  // a call that waits still sends what it was given
      headers['X-Call'] = 'changed';
    }
    assert.equal(page.fetches.length, 1000);
    const answer = () => response({ headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' },
      body: '"1.0.0"' });
    page.fetches[0].resolve(answer());
    page.fetches[1].resolve(answer());
    await settle();
    assert.equal(page.fetches.length, 1002);
    assert.deepEqual(page.fetches.slice(1000).map((f) => JSON.parse(f.init.body).i), [1000, 1001]);
    const callbackOf = (i) => 1000 + 2 * i;  // the stand-in crypto counts from 1000
    assert.deepEqual({ ...page.fetches[1001].init.headers }, {
      'X-Call': '1001', 'Content-Type': 'application/json', 'Shell-Callback': String(callbackOf(1001)),
      'Shell-Error': String(callbackOf(1001) + 1), 'Shell-Invoke-Key': config.key });
    assert.equal(seen[0].state, 'resolved');
    // Once the scheme fails, what still waits goes as posted messages, in order (a posted
    // message is written when it is sent, as the failed call's own is).
    page.fetches[2].reject(new TypeError('Load failed'));
    await settle();
    assert.equal(page.fetches.length, 1002);
    assert.deepEqual(page.posted.map((text) => JSON.parse(text).callback),
      [2, 1002, 1003, 1004].map(callbackOf));
  },

  async an_answer_that_fails_on_the_page_frees_its_place() {
    const ok = { 'Shell-Response': 'ok', 'Content-Type': 'application/json' };
    const cases = [
      { what: 'a body that is not JSON', answer: () => response({ headers: ok, body: 'not json' }) },
      { what: 'a page whose runCallback throws', answer: () => {
        window.__SHELL_INTERNALS__ = { runCallback() { throw new Error('page'); } };
        return response({ headers: ok, body: '"1.0.0"' });
      } },
      { what: 'a headers object that throws', answer: () => ({ headers: { get() { throw new Error('page'); } } }) },
    ];
    for (const c of cases) {
      delete globalThis.__SHELL_INTERNALS__;
      const page = loadPage();
      const rejections = [];
      const onRejection = (reason) => rejections.push(reason);
      process.on('unhandledRejection', onRejection);
      try {
        for (let i = 0; i < 1002; i++) page.internals.invoke('plugin:app|version', { i });
        assert.equal(page.fetches.length, 1000, c.what);
        page.fetches[0].resolve(c.answer());
        await settle();
        // The failed answer's place goes to the next call that waits, and to only one.
        assert.equal(page.fetches.length, 1001, c.what);
        assert.equal(JSON.parse(page.fetches[1000].init.body).i, 1000, c.what);
        assert.deepEqual(rejections, [], c.what);
      } finally {
        process.off('unhandledRejection', onRejection);
      }
    }
  },

  async payload_serializer() {
    const page = loadPage();
    class Handle {
      constructor(id) { this.id = id; }
      __SHELL_TO_IPC_KEY__() { return `__CHANNEL__:${this.id}`; }
    }
    const bytes = new Uint8Array([1, 2, 255]);
    const buffer = new Uint8Array([7, 8]).buffer;
    const view = new DataView(new ArrayBuffer(2));
    const words = new Uint16Array([1]);
    const list = [1, 2, 3];
    const otherBuffer = vm.runInNewContext('new ArrayBuffer(3)');
    const cases = [
      { what: 'default payload', args: [], json: '{}' },
      { what: 'undefined payload', args: [undefined], json: '{}' },
      { what: 'null', args: [null], json: 'null' },
      { what: 'plain object', args: [{ s: 'x', n: 1, t: { f: false } }], json: '{"s":"x","n":1,"t":{"f":false}}' },
      { what: 'map', args: [new Map([['a', 1]])], json: '{"a":1}' },
      { what: 'nested maps', args: [{ m: new Map([['a', 1], ['b', new Map([['c', 2]])]]) }],
        json: '{"m":{"a":1,"b":{"c":2}}}' },
      // Maps are told by brand, whatever their prototype says.
      { what: 'map of a subclass', args: [new (class extends Map {})([['a', 1]])], json: '{"a":1}' },
      { what: 'map of another frame', args: [{ m: vm.runInNewContext("new Map([['a', 1]])") }],
        json: '{"m":{"a":1}}' },
      { what: 'map in a list', args: [{ l: [new Map([['a', 1]])] }], json: '{"l":[{"a":1}]}' },
      { what: 'object posing as a map', args: [Object.setPrototypeOf({ a: 1 }, Map.prototype)],
        json: '{"a":1}' },
      { what: 'nested bytes', args: [{ u: bytes }], json: '{"u":[1,2,255]}' },
      { what: 'nested buffer', args: [{ b: buffer }], json: '{"b":[7,8]}' },
      { what: 'own conversion', args: [{ onEvent: new Handle(5), list: [new Handle(6)] }],
        json: '{"onEvent":"__CHANNEL__:5","list":["__CHANNEL__:6"]}' },
      { what: 'typed array', args: [bytes], raw: bytes },
      { what: 'other typed array', args: [words], raw: words },
      { what: 'array buffer', args: [buffer], raw: buffer },
      { what: 'array buffer of another frame', args: [otherBuffer], raw: otherBuffer },
      { what: 'data view', args: [view], raw: view },
      { what: 'array', args: [list], raw: list },
    ];
    for (const c of cases) {
      page.internals.invoke('plugin:x|y', ...c.args);
      const { init } = page.fetches.at(-1);
      if (c.raw) {
        assert.equal(init.headers['Content-Type'], 'application/octet-stream', c.what);
        assert.equal(init.body, c.raw, `${c.what}: the payload itself is the body`);
      } else {
        assert.equal(init.headers['Content-Type'], 'application/json', c.what);
        assert.equal(init.body, c.json, c.what);
      }
    }
  },

  async callback_registry() {
    const page = loadPage({ randoms: [7, 7, 8] });
    const seen = [];
    const once = page.internals.transformCallback((data) => seen.push(['once', data]), true);
    const many = page.internals.transformCallback((data) => seen.push(['many', data]));
    assert.equal(once, 7);
    assert.equal(many, 8, 'an id in use is drawn again');
    page.internals.runCallback(7, 'a');
    page.internals.runCallback(7, 'b');
    page.internals.runCallback(8, 'c');
    page.internals.runCallback(8, 'd');
    assert.deepEqual(seen, [['once', 'a'], ['many', 'c'], ['many', 'd']]);
    page.internals.unregisterCallback(8);
    page.internals.runCallback(8, 'e');
    page.internals.runCallback(4294967295, 'f');
    assert.equal(seen.length, 3);
    assert.equal(page.warnings.length, 3);
    for (const [warning, id] of [[page.warnings[0], 7], [page.warnings[1], 8], [page.warnings[2], 4294967295]]) {
      assert.equal(warning.length, 1);
      assert.match(warning[0], new RegExp(`Callback id ${id} was not found`));
      assert.match(warning[0], /reloaded while a native operation was still running/);
    }
    const silent = page.internals.transformCallback(undefined, true);
    assert.doesNotThrow(() => page.internals.runCallback(silent, 1));
    assert.equal(page.internals.callbacks.size, 0);
  },

  async invoke_before_ipc_is_queued() {
    const scripts = [...config.scripts];
    const ipcDefinition = /Object\.defineProperty\(internals, 'ipc', \{[\s\S]*?\}\);\n/;
    assert.match(scripts[3], ipcDefinition, 'the core bundle defines ipc');
    // A page whose ipc function arrives only later.
    scripts[3] = scripts[3].replace(ipcDefinition, '');
    const page = loadPage({ scripts });
    const first = outcome(page.internals.invoke('plugin:a|first'));
    page.internals.invoke('plugin:a|second', { n: 2 });
    await sleep(130);
    assert.equal(page.fetches.length, 0, 'nothing is sent before ipc exists');
    Object.defineProperty(page.internals, 'ipc', { value: (message) => page.internals.postMessage(message) });
    assert.ok(await waitFor(() => page.fetches.length === 2, 2000), 'queued calls are sent');
    assert.deepEqual(page.fetches.map((f) => [f.url, f.init.body]),
      [['ipc://localhost/plugin%3Aa%7Cfirst', '{}'], ['ipc://localhost/plugin%3Aa%7Csecond', '{"n":2}']]);
    page.internals.invoke('plugin:a|third');
    assert.equal(page.fetches.length, 3, 'once ipc exists calls go out at once');
    page.fetches[0].resolve(response({ headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' },
      body: '"done"' }));
    await settle();
    assert.deepEqual(first, { state: 'resolved', value: 'done' });
  },

  async globals() {
    const marker = {};
    const page = loadPage({ before() { window.__SHELL_INTERNALS__ = { plugins: {}, marker }; } });
    const internals = page.internals;
    assert.equal(internals.marker, marker, 'an existing object is kept');

    assert.equal(window.isShell, true);
    const isShell = Object.getOwnPropertyDescriptor(window, 'isShell');
    assert.equal(isShell.writable, false);
    assert.equal(isShell.configurable, true, 'a page may shadow it');
    assert.throws(() => { window.isShell = false; }, TypeError);

    assert.deepEqual(internals.metadata, {
      currentWindow: { label: config.windowLabel },
      currentWebview: { label: config.webviewLabel },
    });
    assert.equal(Object.getOwnPropertyDescriptor(internals, 'metadata').writable, false);

    assert.deepEqual(internals.__SHELL_PATTERN__, { pattern: 'brownfield' });
    assert.ok(Object.isFrozen(internals.__SHELL_PATTERN__));
    assert.equal(typeof internals.ipc, 'function');
    assert.ok(Object.isFrozen(internals.ipc));
    assert.ok(Object.isFrozen(window.ipc));
    assert.equal(typeof window.ipc.postMessage, 'function');
    assert.ok(Object.isFrozen(window.ipc.postMessage), 'window.ipc.postMessage is frozen');
    assert.equal(Object.getOwnPropertyDescriptor(window, 'ipc').writable, false);
    assert.equal(Object.getOwnPropertyDescriptor(window, 'ipc').configurable, true, 'a page may shadow it');
    assert.deepEqual(internals.plugins.path, { sep: '/', delimiter: ':' });
    assert.equal(window.__dispatcherSawInvoke, true, 'the dispatcher runs after invoke, in the core scope');
    assert.equal(Object.isFrozen(Object.prototype), false);

    const convert = [
      [['/home/u/a b/\u00e4.png'], 'asset://localhost/%2Fhome%2Fu%2Fa%20b%2F%C3%A4.png'],
      [['x?y#z', 'shell'], 'shell://localhost/x%3Fy%23z'],
      [[''], 'asset://localhost/'],
    ];
    for (const [args, url] of convert) assert.equal(internals.convertFileSrc(...args), url);

    // ipc forwards to postMessage, which uses the scheme.
    internals.ipc({ cmd: 'plugin:a|b', callback: 1, error: 2, payload: {} });
    assert.equal(page.fetches.length, 1);
    assert.equal(page.fetches[0].url, 'ipc://localhost/plugin%3Aa%7Cb');

    // The key sits in a closure only: no reachable value or function text holds it.
    const seen = new Set();
    const holders = [];
    (function walk(value, path, depth) {
      if (value === null || seen.has(value) || depth > 4) return;
      if (typeof value === 'string') {
        if (value.includes(config.key)) holders.push(path);
        return;
      }
      if (typeof value !== 'object' && typeof value !== 'function') return;
      seen.add(value);
      if (typeof value === 'function' && Function.prototype.toString.call(value).includes(config.key)) holders.push(path);
      for (const name of Object.getOwnPropertyNames(value)) {
        const descriptor = Object.getOwnPropertyDescriptor(value, name);
        if ('value' in descriptor) walk(descriptor.value, `${path}.${name}`, depth + 1);
      }
    })(internals, '__SHELL_INTERNALS__', 0);
    for (const name of ['ipc', 'isShell', 'fetch', 'document']) {
      const descriptor = Object.getOwnPropertyDescriptor(window, name);
      if (descriptor && 'value' in descriptor) (function check(v) {
        if (typeof v === 'string' && v.includes(config.key)) holders.push(name);
      })(descriptor.value);
    }
    assert.deepEqual(holders, []);
  },

  async labels_and_key() {
    const page = loadPage({ randoms: [1, 2, 3, 4] });
    assert.deepEqual(page.internals.metadata, {
      currentWindow: { label: config.windowLabel },
      currentWebview: { label: config.webviewLabel },
    });
    page.internals.invoke('plugin:app|version');
    assert.equal(page.fetches[0].init.headers['Shell-Invoke-Key'], config.key);
    page.fetches[0].reject(new Error('blocked'));
    await settle();
    assert.equal(JSON.parse(page.posted[0]).__SHELL_INVOKE_KEY__, config.key);
  },

  async prototype_frozen() {
    loadPage();
    assert.ok(Object.isFrozen(Object.prototype));
  },

  async drag_region() {
    const page = loadPage();
    const mousedown = page.listeners.filter((l) => l.type === 'mousedown');
    assert.equal(mousedown.length, 1);
    const element = (attributes) => ({
      hasAttribute: (name) => name in attributes,
      getAttribute: (name) => (name in attributes ? attributes[name] : null),
    });
    const region = element({ 'data-shell-drag-region': '' });
    const start = 'ipc://localhost/plugin%3Awindow%7Cstart_dragging';
    const toggle = 'ipc://localhost/plugin%3Awindow%7Cinternal_toggle_maximize';
    const cases = [
      { what: 'single click', target: region, button: 0, detail: 1, url: start },
      { what: 'double click', target: region, button: 0, detail: 2, url: toggle },
      { what: 'any value but false', target: element({ 'data-shell-drag-region': 'true' }), button: 0, detail: 1,
        url: start },
      { what: 'the value false', target: element({ 'data-shell-drag-region': 'false' }), button: 0, detail: 1 },
      { what: 'no attribute', target: element({}), button: 0, detail: 1 },
      { what: 'right button', target: region, button: 2, detail: 1 },
      { what: 'triple click', target: region, button: 0, detail: 3 },
      { what: 'no click count', target: region, button: 0, detail: 0 },
      { what: 'no target', target: null, button: 0, detail: 1 },
      { what: 'a text node', target: { nodeType: 3 }, button: 0, detail: 1 },
    ];
    for (const c of cases) {
      const before = page.fetches.length;
      const event = {
        target: c.target, button: c.button, detail: c.detail, prevented: false, stopped: false,
        preventDefault() { this.prevented = true; },
        stopImmediatePropagation() { this.stopped = true; },
      };
      mousedown[0].listener(event);
      const sent = page.fetches.slice(before).map((f) => f.url);
      assert.deepEqual(sent, c.url ? [c.url] : [], c.what);
      assert.equal(event.prevented, Boolean(c.url), c.what);
      assert.equal(event.stopped, Boolean(c.url), c.what);
    }
  },
};

const run = scenarios[scenario];
if (!run) {
  console.log(`unknown scenario ${scenario}`);
  process.exit(2);
}
run().then(
  () => process.exit(0),
  (failure) => {
    process.stdout.write(`${failure && failure.stack ? failure.stack : failure}\n`);
    process.exit(1);
  },
);
