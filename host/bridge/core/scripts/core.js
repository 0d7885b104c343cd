// SPDX-License-Identifier: Apache-2.0
(function () {
  const internals = window.__SHELL_INTERNALS__;
  __SHELL_FREEZE_PROTOTYPE__

  function deepFreeze(value) {
    for (const key of Object.getOwnPropertyNames(value)) {
      const inner = value[key];
      if (inner && typeof inner === 'object') deepFreeze(inner);
    }
    return Object.freeze(value);
  }
  Object.defineProperty(internals, '__SHELL_PATTERN__', { value: deepFreeze({ pattern: 'brownfield' }) });

  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze(function (message) { internals.postMessage(message); })
  });

  const callbacks = new Map();
  // Ids are random; they are drawn in batches, as asking the engine for one value costs more
  // than the rest of a call.
  const randomIds = new Uint32Array(256);
  let nextRandomId = randomIds.length;
  function newId() {
    if (nextRandomId === randomIds.length) {
      window.crypto.getRandomValues(randomIds);
      nextRandomId = 0;
    }
    return randomIds[nextRandomId++];
  }

  Object.defineProperty(internals, 'convertFileSrc', {
    value: function (path, protocol = 'asset') {
      return protocol + '://localhost/' + encodeURIComponent(path);
    }
  });
  function freshId() {
    let id = newId();
    while (callbacks.has(id)) id = newId();
    return id;
  }
  Object.defineProperty(internals, 'transformCallback', {
    value: function (callback, once = false) {
      const id = freshId();
      callbacks.set(id, function (data) {
        if (once) callbacks.delete(id);
        return callback && callback(data);
      });
      return id;
    }
  });
  Object.defineProperty(internals, 'unregisterCallback', { value: function (id) { callbacks.delete(id); } });
  Object.defineProperty(internals, 'runCallback', {
    value: function (id, data) {
      const callback = callbacks.get(id);
      if (callback) {
        callback(data);
      } else {
        console.warn('Callback id ' + id + ' was not found. This happens when the page was reloaded while a native operation was still running.');
      }
    }
  });
  Object.defineProperty(internals, 'callbacks', { value: callbacks });

  const pending = [];
  let polling = false;
  function flushWhenReady() {
    if (typeof internals.ipc === 'function') {
      while (pending.length) internals.ipc(pending.shift());
      polling = false;
    } else {
      setTimeout(flushWhenReady, 50);
    }
  }

  Object.defineProperty(internals, 'invoke', {
    value: function (cmd, payload = {}, options) {
      return new Promise(function (resolve, reject) {
        // Two one-shot callbacks, each removing both, registered without the general wrapper.
        const callback = freshId();
        callbacks.set(callback, function (result) {
          callbacks.delete(callback);
          resolve(result);
          callbacks.delete(error);
        });
        const error = freshId();
        callbacks.set(error, function (failure) {
          callbacks.delete(error);
          reject(failure);
          callbacks.delete(callback);
        });
        const message = { cmd, callback, error, payload, options };
        if (typeof internals.ipc === 'function') {
          internals.ipc(message);
        } else {
          pending.push(message);
          if (!polling) {
            polling = true;
            setTimeout(flushWhenReady, 50);
          }
        }
      });
    }
  });

  __SHELL_EVENT_DISPATCHER__
})();
