// The page's client of the shell bridge (ui/app/BRIDGE.md): native commands,
// shell operations and application events, carried as CustomEvents whose detail is JSON text.
//
//   const bridge = createBridge(windowTransport(window));
//   const games = await bridge.invoke('get_installed_games');   // rejects with the error text
//   await bridge.listen('game-download-progress', ({ payload }) => …);

export const REQUEST_EVENT = 'ulvara-bridge-request';
export const RESPONSE_EVENT = 'ulvara-bridge-response';
export const APP_EVENT = 'ulvara-bridge-event';
export const READY_EVENT = 'ulvara-bridge-ready';
export const UPDATER_PROGRESS_EVENT = 'ulvara-updater-progress';

// The transport over a window: send a request object, subscribe to a DOM event's detail, and
// announce readiness.
export function windowTransport(win) {
  return {
    send(request) {
      win.dispatchEvent(new win.CustomEvent(REQUEST_EVENT, { detail: JSON.stringify(request) }));
    },
    subscribe(type, handler) {
      const listener = (event) => handler(event.detail);
      win.addEventListener(type, listener);
      return () => win.removeEventListener(type, listener);
    },
    announceReady() {
      win.dispatchEvent(new win.CustomEvent(READY_EVENT));
    },
  };
}

function parseDetail(detail) {
  if (typeof detail !== 'string') return typeof detail === 'object' && detail !== null ? detail : null;
  try {
    const value = JSON.parse(detail);
    return typeof value === 'object' && value !== null ? value : null;
  } catch {
    return null;
  }
}

function errorText(error) {
  if (typeof error === 'string') return error;
  try {
    return String(error);
  } catch {
    return 'Unknown native error.';
  }
}

export function createBridge(transport) {
  const pending = new Map();
  const eventHandlers = new Map();
  let lastId = 0;

  transport.subscribe(RESPONSE_EVENT, (detail) => {
    const answer = parseDetail(detail);
    if (!answer || !pending.has(answer.id)) return;
    const { resolve, reject } = pending.get(answer.id);
    pending.delete(answer.id);
    if (answer.ok === true) resolve(answer.value === undefined ? null : answer.value);
    else reject(errorText(answer.error));
  });

  transport.subscribe(APP_EVENT, (detail) => {
    const message = parseDetail(detail);
    if (!message || typeof message.event !== 'string') return;
    for (const handler of eventHandlers.get(message.event) ?? []) {
      handler({ event: message.event, payload: message.payload });
    }
  });

  // One request; the promise rejects with the shell's error text (a plain string).
  function request(fields) {
    return new Promise((resolve, reject) => {
      lastId += 1;
      const id = lastId;
      pending.set(id, { resolve, reject });
      try {
        transport.send({ ...fields, id });
      } catch (error) {
        pending.delete(id);
        reject(errorText(error?.message ?? error));
      }
    });
  }

  const invoke = (cmd, args = {}) => request({ kind: 'invoke', cmd, args });
  const op = (name, args = {}) => request({ kind: 'op', op: name, args });

  async function listen(event, handler) {
    if (!eventHandlers.has(event)) eventHandlers.set(event, new Set());
    eventHandlers.get(event).add(handler);
    try {
      await op('event.listen', { event });
    } catch (error) {
      eventHandlers.get(event).delete(handler);
      throw error;
    }
    return () => eventHandlers.get(event)?.delete(handler);
  }

  // Native folder or file picker: the chosen path, or null when the user cancels.
  const openDialog = ({ directory = false, multiple = false, title, filters } = {}) =>
    op('dialog.open', filters ? { directory, multiple, title, filters } : { directory, multiple, title });

  const isPermissionGranted = async () => (await op('notification.is_permission_granted')) === true;
  const requestPermission = () => op('notification.request_permission');
  const notify = ({ title, body }) => op('notification.notify', { title, body });

  // ask, request when not granted (granted only on "granted"), then notify.
  async function sendDesktopNotification({ title, body }) {
    let granted = await isPermissionGranted();
    if (!granted) granted = (await requestPermission()) === 'granted';
    if (!granted) return false;
    await notify({ title, body });
    return true;
  }

  const checkForUpdate = () => op('updater.check');

  // The progress events Started, Progress and Finished arrive on their own window event (and
  // are accepted as an application event of the same name too) while the install runs.
  async function downloadAndInstallUpdate(onProgress = () => {}) {
    const deliver = (detail) => {
      const message = parseDetail(detail);
      if (message && typeof message.event === 'string') onProgress(message);
    };
    const stopWindowEvents = transport.subscribe(UPDATER_PROGRESS_EVENT, deliver);
    const appHandler = ({ payload }) => deliver(payload);
    if (!eventHandlers.has(UPDATER_PROGRESS_EVENT)) eventHandlers.set(UPDATER_PROGRESS_EVENT, new Set());
    eventHandlers.get(UPDATER_PROGRESS_EVENT).add(appHandler);
    try {
      return await op('updater.download_and_install');
    } finally {
      stopWindowEvents();
      eventHandlers.get(UPDATER_PROGRESS_EVENT).delete(appHandler);
    }
  }

  const isWindowVisible = async () => (await op('window.is_visible')) === true;

  transport.announceReady?.();

  return {
    invoke,
    op,
    listen,
    openDialog,
    isPermissionGranted,
    requestPermission,
    notify,
    sendDesktopNotification,
    checkForUpdate,
    downloadAndInstallUpdate,
    isWindowVisible,
    pendingCount: () => pending.size,
  };
}
