// SPDX-License-Identifier: Apache-2.0
// Forwards posted invocations to the web view's "ipc" script message handler; neither the
// object nor its function can be changed by the page. The property stays configurable so that a
// page's own top-level `ipc` (let, const, class or function) shadows it instead of failing; the
// transport keeps its own reference. The handler is taken now, before any page script could
// put another `webkit` or `postMessage` in its way.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: Object.freeze((function (handler) {
      const post = handler.postMessage.bind(handler);
      return function (message) { post(message); };
    })(window.webkit.messageHandlers.ipc))
  }),
  configurable: true
});
