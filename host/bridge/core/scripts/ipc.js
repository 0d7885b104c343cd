// Forwards posted invocations to the web view's "ipc" script message handler; neither the
// object nor its function can be changed by the page.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: Object.freeze(function (message) { window.webkit.messageHandlers.ipc.postMessage(message); })
  })
});
