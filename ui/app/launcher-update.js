// The launcher's own update, driven from the page: one check at a time, the confirmation, the
// download with its progress and the hand-over to the shell's self-updater, which verifies the
// signed package and starts its installer. Every step's texts go through `show`.
//
//   const updates = createLauncherUpdates({ updater, confirm, storage, show, reportError, logError, formatBytes });
//   await updates.runAppUpdateCheck();                  // a click; { atStart: true } at start

/** @import { KeyValueStorage } from './types.js' */
/** @import { UpdaterProgress } from './bridge.js' */

import { errorDetail } from './errors.js';

export const AUTO_CHECK_KEY = 'ulvara-auto-check-updates';
export const CONFIRM_KEY = 'ulvara-confirm-updates';

export const UPDATE_TEXTS = Object.freeze({
  readyStatus: 'Ready to check',
  readyDetail: 'Check the signed ULVARA release channel for a newer version.',
  checkingStatus: 'Checking for updates…',
  checkingDetail: 'Connecting to the ULVARA signed release channel.',
  upToDateStatus: 'You are up to date',
  upToDateDetail: 'ULVARA Launcher is running the latest available version.',
  availableStatus: (/** @type {string} */ version) => `Update available · ${version}`,
  availableDetail: 'A verified update is ready to install.',
  postponedDetail: "Update postponed. You can install it from Settings whenever you're ready.",
  downloadingStatus: 'Downloading update…',
  downloadingDetail: 'Downloading the signed ULVARA update.',
  installingStatus: 'Installing update…',
  installingDetail: 'The Launcher will close while the update is applied. It should reopen automatically when installation finishes.',
  checkFailedStatus: 'Could not check for updates',
  checkFailedDetail: 'ULVARA Launcher will check again at its next start, or when you check for updates.',
  checkFailedByHandDetail: 'The signed release channel could not be read. Check your connection and try again. If it happens again, share the diagnostic log.',
  failedStatus: 'Update failed',
  failedDetail: 'The update could not be completed. Check your connection and try again. If it happens again, share the diagnostic log.',
  confirm: (/** @type {string} */ version) =>
    `ULVARA Launcher ${version} is available. Install it now? The Launcher will close while the update is applied and should reopen automatically.`,
});

/**
 * A switch kept as text: on unless it holds exactly "false".
 * @param {KeyValueStorage} storage
 * @param {string} key
 */
export function switchIsOn(storage, key) {
  try {
    return storage.getItem(key) !== 'false';
  } catch {
    return true;
  }
}

/**
 * The update the shell offers, or null for none; anything else is no answer the page can use.
 * @param {unknown} answer
 * @returns {{ version: string, notes: string } | null}
 */
export function offeredUpdate(answer) {
  if (answer === null || answer === undefined) return null;
  const record = /** @type {Record<string, unknown>} */ (answer);
  if (typeof answer !== 'object' || typeof record.version !== 'string' || record.version === '') {
    throw new Error('The updater answered without a version.');
  }
  return { version: record.version, notes: typeof record.body === 'string' ? record.body : '' };
}

/**
 * @param {number} received
 * @param {number} total 0 when unknown
 * @param {(n: number) => string} formatBytes
 */
export function progressStatus(received, total, formatBytes) {
  const done = `${UPDATE_TEXTS.downloadingStatus} ${formatBytes(received)}`;
  return total > 0 ? `${done} / ${formatBytes(total)}` : done;
}

/** @param {unknown} value */
const byteCount = (value) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/**
 * @typedef {object} UpdateEffects
 * @property {{ check: () => Promise<unknown>, downloadAndInstall: (onProgress: (message: UpdaterProgress) => void) => Promise<unknown> }} updater
 * @property {(message: string) => Promise<boolean>} confirm
 * @property {KeyValueStorage} storage
 * @property {(texts: { status?: string, detail?: string }) => void} show a missing text stays as it is
 * @property {(text: string) => void} reportError the front-end error log
 * @property {(...parts: unknown[]) => void} logError the console's error
 * @property {(n: number) => string} formatBytes
 */

/** @param {UpdateEffects} effects */
export function createLauncherUpdates({ updater, confirm, storage, show, reportError, logError, formatBytes }) {
  /** @param {unknown} error */
  function report(error) {
    logError('ULVARA updater:', error);
    reportError(`Updater failure: ${errorDetail(error)}`);
  }

  /**
   * @param {{ atStart?: boolean }} [options] the check made at start: a release channel that is
   *   not set up or cannot be reached then alarms no one (the shell logs why)
   */
  async function checkForAppUpdate({ atStart = false } = {}) {
    /** @type {{ version: string, notes: string } | null} */
    let update;
    try {
      show({ status: UPDATE_TEXTS.checkingStatus, detail: UPDATE_TEXTS.checkingDetail });
      update = offeredUpdate(await updater.check());
    } catch (error) {
      // A check that could not run is no failed update: nothing was being installed.
      if (!atStart) report(error);
      show({ status: UPDATE_TEXTS.checkFailedStatus, detail: atStart ? UPDATE_TEXTS.checkFailedDetail : UPDATE_TEXTS.checkFailedByHandDetail });
      return;
    }
    try {
      if (!update) {
        show({ status: UPDATE_TEXTS.upToDateStatus, detail: UPDATE_TEXTS.upToDateDetail });
        return;
      }
      show({ status: UPDATE_TEXTS.availableStatus(update.version), detail: update.notes || UPDATE_TEXTS.availableDetail });
      if (switchIsOn(storage, CONFIRM_KEY) && !(await confirm(UPDATE_TEXTS.confirm(update.version)))) {
        show({ detail: UPDATE_TEXTS.postponedDetail });
        return;
      }
      let received = 0;
      let total = 0;
      show({ status: UPDATE_TEXTS.downloadingStatus, detail: UPDATE_TEXTS.downloadingDetail });
      await updater.downloadAndInstall((message) => {
        if (message.event === 'Started') {
          total = byteCount(message.data?.contentLength);
        } else if (message.event === 'Progress') {
          received += byteCount(message.data?.chunkLength);
          show({ status: progressStatus(received, total, formatBytes) });
        } else if (message.event === 'Finished') {
          show({ status: UPDATE_TEXTS.installingStatus, detail: UPDATE_TEXTS.installingDetail });
        }
      });
    } catch (error) {
      report(error);
      show({ status: UPDATE_TEXTS.failedStatus, detail: UPDATE_TEXTS.failedDetail });
    }
  }

  /** @type {Promise<void> | null} */
  let inFlight = null;

  // The check in flight, or a new one: a second click joins the first.
  /** @param {{ atStart?: boolean }} [options] */
  function runAppUpdateCheck(options) {
    inFlight ??= checkForAppUpdate(options).finally(() => { inFlight = null; });
    return inFlight;
  }

  return { checkForAppUpdate, runAppUpdateCheck };
}
