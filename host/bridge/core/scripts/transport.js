// SPDX-License-Identifier: Apache-2.0
(function () {
  'use strict';
  // The key lives only in this closure; it is never reachable from a global. This script runs
  // before any page script, so it takes here every function it will call with the key near it:
  // a page may replace globals and prototypes afterwards, and none of those ever sees the key.
  const invokeKey = __SHELL_INVOKE_KEY_LITERAL__;
  const osName = 'linux';
  const fetchChannelDataCommand = 'plugin:__SHELL_CHANNEL__|fetch';
  const postToHandler = window.ipc.postMessage;
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const toText = String;
  const create = Object.create;
  const ownKeys = Object.keys;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const NativeUint8Array = Uint8Array;
  const call = Function.prototype.call.bind(Function.prototype.call);
  const getPrototype = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  // Brand checks: neither Symbol.hasInstance nor a prototype the page set can fool them.
  const mapSize = getter(Map.prototype, 'size');
  const mapEntries = Map.prototype.entries;
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayTag = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  let customProtocolFailed = false;

  function hasBrand(brandGetter, value) {
    try {
      call(brandGetter, value);
      return true;
    } catch (_) {
      return false;
    }
  }
  const isMap = (value) => hasBrand(mapSize, value);
  const isArrayBuffer = (value) => hasBrand(bufferLength, value);
  const isUint8Array = (value) => isView(value) && call(typedArrayTag, value) === 'Uint8Array';

  // A failed brand check throws, which costs more than the rest of a call, so an object is asked
  // only when it may be a Map or a buffer: not an array or a view, and with a prototype other
  // than Object.prototype or null (a Map or buffer given one of those is sent as what it then
  // looks like, a plain object).
  function mayBeMapOrBuffer(value) {
    if (isArray(value) || isView(value)) return false;
    const prototype = getPrototype(value);
    return prototype !== objectPrototype && prototype !== null;
  }

  function isBinary(payload) {
    if (isView(payload) || isArray(payload)) return true;
    return typeof payload === 'object' && payload !== null && mayBeMapOrBuffer(payload) &&
      isArrayBuffer(payload);
  }

  // An object without a prototype holding the page's own members of `from`: what is stored in
  // it later is defined on it, and no setter or getter of the page ever sees it.
  function ownRecord(from) {
    const out = create(null);
    if (from) {
      const names = ownKeys(from);
      for (let i = 0; i < names.length; i++) out[names[i]] = from[names[i]];
    }
    return out;
  }

  function replacer(_key, value) {
    // Called for every value, every element of a byte array included: plain values leave first.
    if (typeof value !== 'object' || value === null) return value;
    if (isUint8Array(value)) return arrayFrom(value);
    if (mayBeMapOrBuffer(value)) {
      if (isMap(value)) return fromEntries(call(mapEntries, value));
      if (isArrayBuffer(value)) return arrayFrom(new NativeUint8Array(value));
    }
    if ('__SHELL_TO_IPC_KEY__' in value) {
      return value['__SHELL_TO_IPC_KEY__']();
    }
    return value;
  }

  function serialize(payload) {
    if (isBinary(payload)) return { contentType: 'application/octet-stream', data: payload };
    return { contentType: 'application/json', data: stringify(payload, replacer) };
  }

  function sendPostMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const sent = ownRecord(options);
    sent.customProtocolIpcBlocked = customProtocolFailed;
    const head = create(null);
    head.cmd = cmd;
    head.callback = callback;
    head.error = error;
    head.options = sent;
    head.payload = payload;
    // The page's values go through the replacer; the key is written after them, by us alone.
    const text = stringify(head, replacer);
    postToHandler(text.substring(0, text.length - 1) + ',"__SHELL_INVOKE_KEY__":' +
      stringify(invokeKey) + '}');
  }

  function readBody(response) {
    const type = (response.headers.get('content-type') || '').split(',')[0];
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  // A page calls a handful of commands many times: each address is encoded once.
  const commandUrls = new Map();
  function commandUrl(cmd) {
    let url = commandUrls.get(cmd);
    if (url === undefined) {
      url = 'ipc://localhost/' + encodeURIComponent(cmd);
      if (commandUrls.size < 256) commandUrls.set(cmd, url);
    }
    return url;
  }

  // Scheme requests in flight at once; later ones wait here, in order. The engine keeps about
  // 14 KiB in the web process for each request it holds, so a page firing 200,000 calls at once
  // would otherwise hold gigabytes there.
  const maxInFlight = 1000;
  let inFlight = 0;
  // Prototype-less like the headers: nothing the page adds to Object.prototype is found here.
  const waiting = create(null);
  let waitingHead = 0;
  let waitingTail = 0;

  function startRequest(entry) {
    inFlight++;
    const message = entry.message;
    const headers = entry.headers || create(null);
    headers['Content-Type'] = entry.contentType;
    headers['Shell-Callback'] = toText(message.callback);
    headers['Shell-Error'] = toText(message.error);
    headers['Shell-Invoke-Key'] = invokeKey;
    const init = create(null);
    init.method = 'POST';
    init.body = entry.data;
    init.headers = headers;
    // Each way ends in requestDone exactly once, with no promise of its own for it.
    nativeFetch(entry.url, init).then((response) => {
      let id, body;
      try {
        id = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
        body = readBody(response);
      } catch (_) {
        return requestDone();
      }
      body.then((value) => {
        try {
          window.__SHELL_INTERNALS__.runCallback(id, value);
        } catch (_) { /* the page's own callback failed; the queue goes on */ }
        requestDone();
      }, requestDone);
    }, (failure) => {
      console.warn('IPC custom protocol failed, Shell will now use the postMessage interface instead', failure);
      customProtocolFailed = true;
      try {
        sendPostMessage(message);
      } catch (_) { /* as above */ }
      requestDone();
    });
  }

  function requestDone() {
    inFlight--;
    while (inFlight < maxInFlight && waitingHead < waitingTail) {
      const next = waiting[waitingHead];
      delete waiting[waitingHead++];
      if (customProtocolFailed) {
        sendPostMessage(next.message);
      } else {
        startRequest(next);
      }
    }
  }

  function sendCustomProtocol(message) {
    const { cmd, payload, options } = message;
    // Read now, so a call that waits sends the payload and headers as they were when it was
    // made; the request itself is put together when it goes, so a waiting call holds no more.
    const { contentType, data } = serialize(payload);
    const entry = create(null);
    entry.message = message;
    entry.url = commandUrl(cmd);
    entry.contentType = contentType;
    entry.data = data;
    entry.headers = options && options.headers ? ownRecord(options.headers) : null;
    if (inFlight < maxInFlight && waitingHead === waitingTail) {
      startRequest(entry);
    } else {
      waiting[waitingTail++] = entry;
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', {
    value: function (message) {
      if (!customProtocolFailed && osName === 'linux') {
        sendCustomProtocol(message);
      } else {
        sendPostMessage(message);
      }
    }
  });
  void fetchChannelDataCommand;
})();
