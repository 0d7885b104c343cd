// Replaces the page's Notification with one that forwards to the shell. This text is the body
// of a function; the placeholder below is replaced by the platform flag before injection.
const isWindows = __TEMPLATE_windows__;

let permissionSettable = false;
let permissionValue = 'default';

function sendInvoke(command, args, options) {
  return window.__SHELL_INTERNALS__.invoke(command, args || {}, options);
}

function isPermissionGranted() {
  if (permissionValue !== 'default' || isWindows) {
    return Promise.resolve(permissionValue === 'granted');
  }
  return sendInvoke('plugin:notification|is_permission_granted');
}

function setNotificationPermission(value) {
  permissionSettable = true;
  try {
    window.Notification.permission = value;
  } finally {
    permissionSettable = false;
  }
}

function requestPermission() {
  return sendInvoke('plugin:notification|request_permission').then((permission) => {
    setNotificationPermission(
      permission === 'prompt' || permission === 'prompt-with-rationale' ? 'default' : permission
    );
    return permission;
  });
}

function sendNotification(options) {
  // The caller's own options object is sent, not a copy, and stays frozen afterwards.
  Object.freeze(options);
  return sendInvoke('plugin:notification|notify', { options });
}

// Called with or without new; the object made by new stays empty, and no events ever fire.
window.Notification = function (title, options) {
  const opts = options || {};
  opts.title = title;
  sendNotification(opts);
};

window.Notification.requestPermission = async function () {
  return requestPermission();
};

Object.defineProperty(window.Notification, 'permission', {
  enumerable: true,
  get: () => permissionValue,
  set: (value) => {
    if (!permissionSettable) {
      throw new Error('Readonly property');
    }
    permissionValue = value;
  },
});

isPermissionGranted().then((granted) => {
  setNotificationPermission(granted === null ? 'default' : granted ? 'granted' : 'denied');
});
