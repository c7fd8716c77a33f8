// The per-account download history in local storage: what is kept of an entry, how a stored
// value is read back (anything unusable is left out), and a writer that saves at most once a
// second unless told to save now.
//
//   const entries = readHistory(storage.getItem(historyKey(user.id)));
//   const writer = createThrottledWriter({ write, now, setTimer, clearTimer });
//   writer.soon();   // progress: at most once a second, the last change always written
//   writer.now();    // a status change

/** @import { DownloadEntry } from '../app/types.js' */

export const HISTORY_PREFIX = 'ulvara-download-history:';
export const HISTORY_LIMIT = 50;

export const STATUSES = Object.freeze([
  'Queued', 'Downloading', 'Paused', 'Cancelling', 'Cancelled', 'Interrupted', 'Downloaded', 'Updated', 'Failed',
]);
export const FINAL_STATUSES = Object.freeze(['Downloaded', 'Updated', 'Cancelled']);
// Stopped downloads that Resume (and Resume all) take up again.
export const STOPPED_STATUSES = Object.freeze(['Paused', 'Interrupted', 'Failed']);

/** @param {string} status */
export const isFinal = (status) => FINAL_STATUSES.includes(status);

/** @param {string | number} accountId */
export const historyKey = (accountId) => `${HISTORY_PREFIX}${accountId}`;

/** @param {unknown} value */
const bytes = (value) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);
/** @param {unknown} value */
const text = (value) => (typeof value === 'string' ? value : undefined);

/**
 * The stored form of an entry: its first fields, none of the memory-only ones.
 * @param {DownloadEntry} entry
 */
export function storedEntry(entry) {
  const { slug, title, version, status, detail, priority, downloaded, total, forceUpdate, automaticUpdate, installDir } = entry;
  return {
    slug, title, version, status, detail, priority, downloaded, total, forceUpdate,
    ...(automaticUpdate ? { automaticUpdate } : {}), ...(installDir ? { installDir } : {}),
  };
}

/** @param {DownloadEntry[]} entries */
export const historyText = (entries) => JSON.stringify(entries.slice(0, HISTORY_LIMIT).map(storedEntry));

/**
 * One stored element as an entry, or null when it has no slug. A run that was going on when the
 * page ended (or a status the page does not know) reads as "Interrupted".
 * @param {unknown} value
 * @returns {DownloadEntry | null}
 */
function readEntry(value) {
  if (!value || typeof value !== 'object') return null;
  const stored = /** @type {Record<string, unknown>} */ (value);
  const slug = text(stored.slug);
  if (!slug) return null;
  const status = text(stored.status) ?? '';
  const running = ['Downloading', 'Preparing', 'Cancelling'].includes(status) || !STATUSES.includes(status);
  const priority = Number(stored.priority);
  /** @type {DownloadEntry} */
  const entry = {
    slug,
    title: text(stored.title),
    version: text(stored.version) || '1.0.0',
    status: running ? 'Interrupted' : status,
    detail: text(stored.detail) ?? '',
    priority: Number.isInteger(priority) ? Math.min(9, Math.max(0, priority)) : 0,
    downloaded: bytes(stored.downloaded),
    total: bytes(stored.total),
    forceUpdate: stored.forceUpdate === true,
    _speed: 0,
  };
  if (entry.title === undefined) delete entry.title;
  if (stored.automaticUpdate === true) entry.automaticUpdate = true;
  const installDir = text(stored.installDir) || installDirOfDetail(entry);
  if (installDir) entry.installDir = installDir;
  return entry;
}

// A history kept before the folder was stored on its own names it only in the install line.
/** @param {DownloadEntry} entry */
function installDirOfDetail({ status, detail }) {
  if (status !== 'Downloaded' && status !== 'Updated') return undefined;
  return /^(?:Installed · |Updated to )[^ ]+ · (.+)$/.exec(detail)?.[1];
}

/**
 * The entries of a stored history value; text that is not JSON, or JSON that is no list, gives none.
 * @param {string | null} stored
 * @returns {DownloadEntry[]}
 */
export function readHistory(stored) {
  let value;
  try {
    value = JSON.parse(stored ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.slice(0, HISTORY_LIMIT).map(readEntry).filter((entry) => entry !== null);
}

/**
 * @param {object} effects
 * @param {() => void} effects.write
 * @param {() => number} effects.now
 * @param {(run: () => void, ms: number) => unknown} effects.setTimer
 * @param {(timer: unknown) => void} effects.clearTimer
 * @param {number} [effects.interval]
 */
export function createThrottledWriter({ write, now, setTimer, clearTimer, interval = 1000 }) {
  let lastAt = -Infinity;
  /** @type {unknown} */
  let timer = null;

  function writeNow() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    lastAt = now();
    write();
  }

  function soon() {
    const at = now();
    // A clock that went back counts as time gone by: the write never waits on the old time.
    if (at - lastAt >= interval || at < lastAt) return writeNow();
    if (timer === null) timer = setTimer(writeNow, interval - (at - lastAt));
  }

  return { now: writeNow, soon, pending: () => timer !== null };
}
