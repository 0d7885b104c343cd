Object.defineProperty(window, 'isShell', { value: true, writable: false, configurable: false, enumerable: false });
if (!window.__SHELL_INTERNALS__) {
  window.__SHELL_INTERNALS__ = { plugins: {} };
}
