// SPDX-License-Identifier: Apache-2.0
// Read-only but configurable: a page script of its own that declares `isShell` at the top level
// shadows it instead of failing.
Object.defineProperty(window, 'isShell', { value: true, writable: false, configurable: true, enumerable: false });
if (!window.__SHELL_INTERNALS__) {
  window.__SHELL_INTERNALS__ = { plugins: {} };
}
