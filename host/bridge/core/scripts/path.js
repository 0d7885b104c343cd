// SPDX-License-Identifier: Apache-2.0
window.__SHELL_INTERNALS__.plugins.path = { sep: '/', delimiter: ':' };
