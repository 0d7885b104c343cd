// SPDX-License-Identifier: Apache-2.0
(function () {
  // The key lives only in this closure; it is never reachable from a global.
  const invokeKey = __SHELL_INVOKE_KEY_LITERAL__;
  const osName = 'linux';
  const fetchChannelDataCommand = 'plugin:__SHELL_CHANNEL__|fetch';
  const postToHandler = window.ipc.postMessage;
  let customProtocolFailed = false;

  function isBinary(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function replacer(_key, value) {
    // Called for every value, every element of a byte array included: plain values leave first.
    if (typeof value !== 'object' || value === null) return value;
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if ('__SHELL_TO_IPC_KEY__' in value) {
      return value['__SHELL_TO_IPC_KEY__']();
    }
    return value;
  }

  function serialize(payload) {
    if (isBinary(payload)) return { contentType: 'application/octet-stream', data: payload };
    return { contentType: 'application/json', data: JSON.stringify(payload, replacer) };
  }

  function sendPostMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const data = JSON.stringify({
      cmd, callback, error,
      options: { ...options, customProtocolIpcBlocked: customProtocolFailed },
      payload,
      __SHELL_INVOKE_KEY__: invokeKey
    }, replacer);
    postToHandler(data);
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

  function sendCustomProtocol(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = serialize(payload);
    const extra = options && options.headers;
    let headers;
    if (extra) {
      headers = { ...extra };
      headers['Content-Type'] = contentType;
      headers['Shell-Callback'] = String(callback);
      headers['Shell-Error'] = String(error);
      headers['Shell-Invoke-Key'] = invokeKey;
    } else {
      // The common call has no headers of its own: one literal of a fixed shape.
      headers = {
        'Content-Type': contentType,
        'Shell-Callback': String(callback),
        'Shell-Error': String(error),
        'Shell-Invoke-Key': invokeKey
      };
    }
    fetch(commandUrl(cmd), { method: 'POST', body: data, headers })
      .then((response) => {
        const id = response.headers.get('Shell-Response') === 'ok' ? callback : error;
        return readBody(response).then((value) => window.__SHELL_INTERNALS__.runCallback(id, value));
      }, (failure) => {
        console.warn('IPC custom protocol failed, Shell will now use the postMessage interface instead', failure);
        customProtocolFailed = true;
        sendPostMessage(message);
      });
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
