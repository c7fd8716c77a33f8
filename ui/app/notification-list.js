// The launcher's notices: reading them back from storage, adding, marking read, dismissing and
// the texts of the bell and the panel. Each account keeps its own list, so the next account on
// this PC never sees what the last one downloaded.
//
//   const center = createNotificationCenter({ storage, now: Date.now, random: Math.random, warn });
//   center.useAccount(user.id);
//   center.notify({ title: 'Star Run downloaded', type: 'download' });
//   center.view();   // { shown, emptyText, unread, bellLabel }

/** @import { KeyValueStorage, Clock } from './types.js' */

export const NOTIFICATION_LIMIT = 80;
export const TITLE_LIMIT = 120;
export const BODY_LIMIT = 500;
export const STORAGE_KEY = 'ulvara.notifications.v1';
export const DEFAULT_TITLE = 'ULVARA notification';
export const NOTIFICATION_TYPES = Object.freeze(['download', 'account', 'system']);

export const EMPTY_TEXTS = Object.freeze({
  all: 'No notifications yet. Updates will appear here.',
  unread: "You're all caught up.",
});

/**
 * @typedef {object} NotificationEntry
 * @property {string} id
 * @property {string} title
 * @property {string} body
 * @property {string} type "download", "account" or "system"
 * @property {string} createdAt ISO 8601 in UTC
 * @property {boolean} read
 */

/** @typedef {'all' | 'unread'} NotificationFilter */

/** @param {string | number} accountId */
export const notificationStorageKey = (accountId) => `${STORAGE_KEY}:${accountId}`;

/**
 * The text form of a value, or empty for null and undefined.
 * @param {unknown} value
 */
function textOf(value) {
  if (value === undefined || value === null) return '';
  try {
    return String(value);
  } catch {
    return '';
  }
}

/**
 * The first `limit` characters, a lone high surrogate at the cut left out.
 * @param {string} text
 * @param {number} limit
 */
function cut(text, limit) {
  const chars = Array.from(text);
  return chars.length <= limit ? text : chars.slice(0, limit).join('');
}

/** @param {unknown} type */
export const notificationType = (type) =>
  typeof type === 'string' && NOTIFICATION_TYPES.includes(type) ? type : 'system';

/**
 * A new notice's fields from what a caller gave.
 * @param {{ title?: unknown, body?: unknown, type?: unknown }} fields
 */
export function noticeFields({ title, body, type } = {}) {
  const titleText = textOf(title);
  return {
    title: cut(titleText === '' ? DEFAULT_TITLE : titleText, TITLE_LIMIT),
    body: cut(textOf(body), BODY_LIMIT),
    type: notificationType(type),
  };
}

/**
 * A stored element as an entry, or null when it is no object with a text id. Other fields are
 * brought into shape here, so a tampered value can neither break the panel nor flood it.
 * @param {unknown} element
 * @returns {NotificationEntry | null}
 */
function storedEntry(element) {
  if (typeof element !== 'object' || element === null || Array.isArray(element)) return null;
  const record = /** @type {Record<string, unknown>} */ (element);
  if (typeof record.id !== 'string') return null;
  return {
    id: record.id,
    title: typeof record.title === 'string' ? cut(record.title, TITLE_LIMIT) : '',
    body: typeof record.body === 'string' ? cut(record.body, BODY_LIMIT) : '',
    type: notificationType(record.type),
    createdAt: typeof record.createdAt === 'string' ? record.createdAt : '',
    read: record.read === true,
  };
}

/**
 * The stored list (a JSON array) as entries, newest first, at most 80; with the reason when the
 * value was not what the page writes.
 * @param {string | null} text
 * @returns {{ entries: NotificationEntry[], problem: string | null }}
 */
export function readStoredNotifications(text) {
  if (text === null) return { entries: [], problem: null };
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { entries: [], problem: 'The stored notifications are not valid JSON; starting with an empty list.' };
  }
  if (!Array.isArray(value)) {
    return { entries: [], problem: 'The stored notifications are not a list; starting with an empty list.' };
  }
  const entries = value.map(storedEntry).filter((entry) => entry !== null);
  const problem = entries.length > NOTIFICATION_LIMIT
    ? `The stored notifications held ${entries.length} entries; keeping the newest ${NOTIFICATION_LIMIT}.`
    : null;
  return { entries: entries.slice(0, NOTIFICATION_LIMIT), problem };
}

/**
 * "n-", the time in milliseconds, "-" and up to six base-36 characters.
 * @param {number} time
 * @param {() => number} random in [0, 1)
 */
export function notificationId(time, random) {
  return `n-${time}-${Math.floor(random() * 36 ** 6).toString(36)}`;
}

/** @param {NotificationEntry[]} entries */
export const unreadCount = (entries) => entries.filter((entry) => entry.read !== true).length;

/** @param {number} count */
export const bellLabel = (count) => (count === 0 ? 'Notifications' : `Notifications, ${count} unread`);

/** @param {string} type */
export const markerFor = (type) => ({ download: '↓', account: '◇' })[type] ?? '•';

/**
 * The card's time text: the locale's medium date and short time, or "Just now" for a date that
 * does not read.
 * @param {unknown} createdAt
 * @param {(date: Date) => string} format
 */
export function notificationTime(createdAt, format) {
  const date = new Date(typeof createdAt === 'string' ? createdAt : Number.NaN);
  return Number.isNaN(date.getTime()) ? 'Just now' : format(date);
}

/**
 * @param {object} effects
 * @param {KeyValueStorage} effects.storage
 * @param {Clock} effects.now
 * @param {() => number} effects.random
 * @param {(...parts: unknown[]) => void} effects.warn the console's warning
 */
export function createNotificationCenter({ storage, now, random, warn }) {
  /** @type {NotificationEntry[]} */
  let entries = [];
  /** @type {NotificationFilter} */
  let filter = 'all';
  /** @type {string | null} */
  let key = null;

  function store() {
    if (key === null) return;
    try {
      storage.setItem(key, JSON.stringify(entries.slice(0, NOTIFICATION_LIMIT)));
    } catch (error) {
      warn('ULVARA notification storage:', error);
    }
  }

  /** @param {(list: NotificationEntry[]) => NotificationEntry[]} change */
  function update(change) {
    entries = change(entries);
    store();
  }

  return {
    entries: () => entries,
    filter: () => filter,

    // Loads the list of the account that signed in.
    /** @param {string | number} accountId */
    useAccount(accountId) {
      key = notificationStorageKey(accountId);
      let text = null;
      try {
        text = storage.getItem(key);
      } catch (error) {
        warn('ULVARA notification storage:', error);
      }
      const { entries: read, problem } = readStoredNotifications(text);
      if (problem) warn('ULVARA notification storage:', problem);
      entries = read;
    },

    // Sign-out: the list stays stored for its account and leaves the page.
    forgetAccount() {
      key = null;
      entries = [];
      filter = 'all';
    },

    /** @param {{ title?: unknown, body?: unknown, type?: unknown }} fields */
    notify(fields) {
      const time = now();
      let id = notificationId(time, random);
      // A poor random source must not hang the page: later attempts move the time part on.
      for (let attempt = 1; entries.some((entry) => entry.id === id); attempt += 1) {
        id = notificationId(attempt > 8 ? time + attempt : time, random);
      }
      const entry = { id, ...noticeFields(fields), createdAt: new Date(time).toISOString(), read: false };
      update((list) => [entry, ...list].slice(0, NOTIFICATION_LIMIT));
      return entry;
    },

    /** @param {string} id */
    markRead(id) {
      update((list) => list.map((entry) => (entry.id === id ? { ...entry, read: true } : entry)));
    },

    markAllRead() {
      update((list) => list.map((entry) => ({ ...entry, read: true })));
    },

    /** @param {string} id */
    dismiss(id) {
      update((list) => list.filter((entry) => entry.id !== id));
    },

    clearAll() {
      update(() => []);
    },

    /** @param {unknown} value */
    setFilter(value) {
      filter = value === 'unread' ? 'unread' : 'all';
    },

    // What the panel and the bell show.
    view() {
      const shown = filter === 'unread' ? entries.filter((entry) => entry.read !== true) : entries;
      const unread = unreadCount(entries);
      return { shown, emptyText: EMPTY_TEXTS[filter], unread, bellLabel: bellLabel(unread) };
    },
  };
}
