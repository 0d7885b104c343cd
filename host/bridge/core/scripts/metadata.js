// SPDX-License-Identifier: Apache-2.0
Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __SHELL_WINDOW_LABEL__ },
    currentWebview: { label: __SHELL_WEBVIEW_LABEL__ }
  }
});
