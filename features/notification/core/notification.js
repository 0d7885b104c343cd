// SPDX-License-Identifier: Apache-2.0
// Replaces the page's Notification with one that forwards to the shell. This text is the body
// of a function; the placeholders below are replaced by the platform flag and by whether any
// remote page may make the start check before injection.
const isWindows = __TEMPLATE_windows__;
const remoteStartCheck = __SHELL_REMOTE_START_CHECK__;

let permissionSettable = false;
let permissionValue = 'default';

const location = window.location || {};
const isLocalPage = location.protocol === 'shell:' && location.hostname === 'localhost';
// Whether any grant may cover this page's calls.
const mayAsk = remoteStartCheck || isLocalPage;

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

// As the Web API answers a page that may not notify: never a rejection, but "denied".
function requestPermission() {
  return sendInvoke('plugin:notification|request_permission').then((permission) => {
    setNotificationPermission(
      permission === 'prompt' || permission === 'prompt-with-rationale' ? 'default' : permission
    );
    return permission;
  }, () => {
    setNotificationPermission('denied');
    return 'denied';
  });
}

function fireError(notification) {
  setTimeout(() => notification.dispatchEvent(new Event('error')));
}

// A page that may not notify gets nothing shown and the notification's error event; its error
// monitor hears of no rejection.
function sendNotification(options, notification) {
  if (!mayAsk) {
    fireError(notification);
    return;
  }
  sendInvoke('plugin:notification|notify', { options }).catch(() => fireError(notification));
}

// What the constructor was given, read back through the interface's attributes.
const details = new WeakMap();
const handlerNames = ['onclick', 'onshow', 'onerror', 'onclose'];

// The interface's shape: an event target with its handler attributes and close(). Only the
// error event fires, for a page that may not notify, and there is nothing to close.
class ShellNotification extends EventTarget {
  constructor(title, options) {
    super();
    details.set(this, { title, options: options || {}, handlers: {} });
    for (const name of handlerNames) {
      this.addEventListener(name.slice(2), (event) => {
        const handler = details.get(this).handlers[name];
        if (typeof handler === 'function') handler.call(this, event);
      });
    }
  }

  close() {}
}

for (const name of handlerNames) {
  Object.defineProperty(ShellNotification.prototype, name, {
    enumerable: true,
    configurable: true,
    get() {
      const own = details.get(this);
      return own ? own.handlers[name] || null : undefined;
    },
    set(value) {
      const own = details.get(this);
      if (own) own.handlers[name] = typeof value === 'function' || typeof value === 'object' ? value : null;
    },
  });
}

const attributeDefaults = {
  body: '', tag: '', icon: '', badge: '', image: '', lang: '', dir: 'auto', data: null,
  silent: null, requireInteraction: false, renotify: false,
};
Object.defineProperty(ShellNotification.prototype, 'title', {
  enumerable: true,
  configurable: true,
  get() {
    const own = details.get(this);
    return own && own.title !== undefined ? String(own.title) : '';
  },
});
for (const [name, fallback] of Object.entries(attributeDefaults)) {
  Object.defineProperty(ShellNotification.prototype, name, {
    enumerable: true,
    configurable: true,
    get() {
      const own = details.get(this);
      const value = own ? own.options[name] : undefined;
      return value === undefined ? fallback : value;
    },
  });
}

// Called with or without new. The caller's options object is read, never changed: the title
// goes into a copy of its own.
window.Notification = function Notification(title, options) {
  const opts = Object.assign({}, options);
  opts.title = title;
  const made = new ShellNotification(title, options);
  sendNotification(Object.freeze(opts), made);
  return made;
};
window.Notification.prototype = ShellNotification.prototype;
// As the real interface: Notification inherits from EventTarget, statics included.
Object.setPrototypeOf(window.Notification, ShellNotification);
Object.defineProperty(ShellNotification.prototype, 'constructor', {
  value: window.Notification,
  writable: true,
  configurable: true,
});
Object.defineProperty(window.Notification, 'maxActions', { value: 0, enumerable: true });

// Also the older form with a callback, which is called with what the promise gives.
window.Notification.requestPermission = function (callback) {
  let answer;
  if (!mayAsk) {
    setNotificationPermission('denied');
    answer = Promise.resolve('denied');
  } else {
    try {
      answer = requestPermission();
    } catch (error) {
      setNotificationPermission('denied');
      answer = Promise.resolve('denied');
    }
  }
  if (typeof callback === 'function') {
    const call = (value) => {
      try {
        callback(value);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    };
    answer.then(call);
  }
  return answer;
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

// Local pages are the program's own (shell://localhost, as the bridge tells them apart). Other
// pages ask only when some grant covers remote pages: a request that is refused anyway would
// show in the site's content-policy reports, and its answer is known.
if (mayAsk) {
  isPermissionGranted().then((granted) => {
    setNotificationPermission(granted === null ? 'default' : granted ? 'granted' : 'denied');
  }, () => {
    // Refused: the page may not notify.
    setNotificationPermission('denied');
  });
} else {
  setNotificationPermission('denied');
}
