// The page's client of the shell bridge (ui/app/BRIDGE.md): native commands,
// shell operations and application events, carried as CustomEvents whose detail is JSON text.
//
//   const bridge = createBridge(windowTransport(window));
//   const games = await bridge.invoke('get_installed_games');   // rejects with the error text
//   await bridge.listen('game-download-progress', ({ payload }) => …);

/** @import { Invoke } from './types.js' */

import { failureText } from './errors.js';

/**
 * How the bridge reaches the shell: `send` posts one request, `subscribe` hands every detail of
 * a window event to the handler and answers its unsubscribe function.
 * @typedef {object} Transport
 * @property {(request: object) => void} send
 * @property {(type: string, handler: (detail: unknown) => void) => () => void} subscribe
 * @property {() => void} [announceReady]
 */

/**
 * An application event as the page's listeners get it; the payload is as the shell sent it.
 * @typedef {{ event: string, payload: unknown }} AppEvent
 */

/** @typedef {(message: AppEvent) => void} AppEventHandler */

/**
 * One progress message of the launcher update: "Started" with `data.contentLength`, "Progress"
 * with `data.chunkLength`, then "Finished".
 * @typedef {{ event: string, data?: { contentLength?: number, chunkLength?: number } }} UpdaterProgress
 */

/**
 * Options of the native folder or file picker.
 * @typedef {object} OpenDialogOptions
 * @property {boolean} [directory]
 * @property {boolean} [multiple]
 * @property {string} [title]
 * @property {{ name: string, extensions: string[] }[]} [filters]
 */

/** @typedef {{ title: string, body: string }} DesktopNotification */

/** @typedef {ReturnType<typeof createBridge>} Bridge */

export const REQUEST_EVENT = 'ulvara-bridge-request';
export const RESPONSE_EVENT = 'ulvara-bridge-response';
export const APP_EVENT = 'ulvara-bridge-event';
export const READY_EVENT = 'ulvara-bridge-ready';
export const UPDATER_PROGRESS_EVENT = 'ulvara-updater-progress';

// The transport over a window: send a request object, subscribe to a DOM event's detail, and
// announce readiness.
/**
 * @param {Window & typeof globalThis} win
 * @returns {Transport}
 */
export function windowTransport(win) {
  return {
    send(request) {
      win.dispatchEvent(new win.CustomEvent(REQUEST_EVENT, { detail: JSON.stringify(request) }));
    },
    subscribe(type, handler) {
      const listener = (/** @type {Event} */ event) => handler(/** @type {CustomEvent} */ (event).detail);
      win.addEventListener(type, listener);
      return () => win.removeEventListener(type, listener);
    },
    announceReady() {
      win.dispatchEvent(new win.CustomEvent(READY_EVENT));
    },
  };
}

// A detail's JSON object, else null; the members are checked by whoever reads them.
/**
 * @param {unknown} detail
 * @returns {Record<string, any> | null}
 */
function parseDetail(detail) {
  if (typeof detail !== 'string') return typeof detail === 'object' && detail !== null ? detail : null;
  try {
    const value = JSON.parse(detail);
    return typeof value === 'object' && value !== null ? value : null;
  } catch {
    return null;
  }
}

/** @param {unknown} error */
const errorText = (error) => failureText(error, 'Unknown native error.');

/** @param {Transport} transport */
export function createBridge(transport) {
  /** @typedef {{ resolve: (value: unknown) => void, reject: (text: string) => void }} PendingCall */
  /** @type {Map<number, PendingCall>} */
  const pending = new Map();
  /** @type {Map<string, Set<AppEventHandler>>} */
  const eventHandlers = new Map();
  let lastId = 0;

  /** @param {string} event */
  function handlersOf(event) {
    let handlers = eventHandlers.get(event);
    if (!handlers) eventHandlers.set(event, (handlers = new Set()));
    return handlers;
  }

  transport.subscribe(RESPONSE_EVENT, (detail) => {
    const answer = parseDetail(detail);
    if (!answer || !pending.has(answer.id)) return;
    const { resolve, reject } = /** @type {PendingCall} */ (pending.get(answer.id));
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
  /**
   * @param {Record<string, unknown>} fields
   * @returns {Promise<unknown>}
   */
  function request(fields) {
    return new Promise((resolve, reject) => {
      lastId += 1;
      const id = lastId;
      pending.set(id, { resolve, reject });
      try {
        transport.send({ ...fields, id });
      } catch (/** @type {any} */ error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  /** @type {Invoke} */
  const invoke = (cmd, args = {}) => request({ kind: 'invoke', cmd, args });
  /** @type {(name: string, args?: Record<string, unknown>) => Promise<unknown>} */
  const op = (name, args = {}) => request({ kind: 'op', op: name, args });

  // Resolves with the function that stops the handler, once the shell forwards the event.
  /**
   * @param {string} event
   * @param {AppEventHandler} handler
   */
  async function listen(event, handler) {
    handlersOf(event).add(handler);
    try {
      await op('event.listen', { event });
    } catch (error) {
      handlersOf(event).delete(handler);
      throw error;
    }
    return () => eventHandlers.get(event)?.delete(handler);
  }

  // Native folder or file picker: the chosen path, or null when the user cancels.
  /** @param {OpenDialogOptions} [options] */
  const openDialog = ({ directory = false, multiple = false, title, filters } = {}) =>
    op('dialog.open', filters ? { directory, multiple, title, filters } : { directory, multiple, title });

  const isPermissionGranted = async () => (await op('notification.is_permission_granted')) === true;
  const requestPermission = () => op('notification.request_permission');
  const notify = (/** @type {DesktopNotification} */ { title, body }) => op('notification.notify', { title, body });

  // ask, request when not granted (granted only on "granted"), then notify.
  /** @param {DesktopNotification} notification */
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
  /** @param {(message: UpdaterProgress) => void} [onProgress] */
  async function downloadAndInstallUpdate(onProgress = () => {}) {
    const deliver = (/** @type {unknown} */ detail) => {
      const message = parseDetail(detail);
      if (message && typeof message.event === 'string') onProgress(/** @type {UpdaterProgress} */ (message));
    };
    const stopWindowEvents = transport.subscribe(UPDATER_PROGRESS_EVENT, deliver);
    /** @type {AppEventHandler} */
    const appHandler = ({ payload }) => deliver(payload);
    handlersOf(UPDATER_PROGRESS_EVENT).add(appHandler);
    try {
      return await op('updater.download_and_install');
    } finally {
      stopWindowEvents();
      handlersOf(UPDATER_PROGRESS_EVENT).delete(appHandler);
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
