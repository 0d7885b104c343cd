// SPDX-License-Identifier: Apache-2.0
// Forwards posted invocations to the web view's "ipc" script message handler; neither the
// object nor its function can be changed by the page. The property stays configurable so that a
// page's own top-level `ipc` (let, const, class or function) shadows it instead of failing; the
// transport keeps its own reference.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: Object.freeze(function (message) { window.webkit.messageHandlers.ipc.postMessage(message); })
  }),
  configurable: true
});
