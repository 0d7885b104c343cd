// SPDX-License-Identifier: Apache-2.0
document.addEventListener('mousedown', function (event) {
  const target = event.target;
  if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute('data-shell-drag-region')) return;
  if (target.getAttribute('data-shell-drag-region') === 'false') return;
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__SHELL_INTERNALS__.invoke(command);
});
