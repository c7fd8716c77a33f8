// The notification centre: the bell, its unread badge and the panel of notices. Other areas
// add notices with `notify`; the list follows the signed-in account.
//
//   notify({ title: 'Star Run downloaded', body: 'Version 1.0.0 is ready to play.', type: 'download' });

import { element } from './dom.js';
import { createNotificationCenter, markerFor, notificationTime, DEFAULT_TITLE } from './notification-list.js';

/** @import { NotificationEntry } from './notification-list.js' */

const center = createNotificationCenter({
  storage: window.localStorage,
  now: Date.now,
  random: Math.random,
  warn: (...parts) => console.warn(...parts),
});

/** The entries, newest first. */
/** @type {readonly NotificationEntry[]} */
export let notificationEntries = center.entries();

// Made at the first card shown, not as the page loads: ICU's date data costs the page memory.
/** @type {Intl.DateTimeFormat | undefined} */
let timeFormat;
/** @param {Date} date */
const formatTime = (date) => (timeFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' })).format(date);

/** @param {string} id */
const byId = (id) => document.getElementById(id);

export function renderNotifications() {
  notificationEntries = center.entries();
  const list = byId('notification-list');
  const empty = byId('notification-empty');
  if (!list || !empty) return;
  const { shown, emptyText, unread, bellLabel } = center.view();
  list.replaceChildren(...shown.map(notificationCard));
  empty.hidden = shown.length > 0;
  if (shown.length === 0) empty.textContent = emptyText;
  const badge = byId('notification-unread-count');
  if (badge) {
    badge.textContent = String(unread);
    badge.hidden = unread === 0;
  }
  byId('notification-center-toggle')?.setAttribute('aria-label', bellLabel);
}

/**
 * @param {() => void} change
 */
function changeAndRender(change) {
  change();
  renderNotifications();
}

/**
 * @param {string} label
 * @param {string} className
 * @param {string} ariaLabel
 * @param {() => void} action
 */
function cardButton(label, className, ariaLabel, action) {
  const button = element('button', className, label);
  button.type = 'button';
  button.setAttribute('aria-label', ariaLabel);
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    action();
  });
  return button;
}

/** @param {NotificationEntry} entry */
function notificationCard(entry) {
  const unread = entry.read !== true;
  const card = element('article', unread ? 'notification-card is-unread' : 'notification-card');
  card.dataset.notificationId = entry.id;
  const marker = element('span', 'notification-card-marker', markerFor(entry.type));
  marker.setAttribute('aria-hidden', 'true');
  const copy = element('div', 'notification-card-copy');
  const time = element('time', '', notificationTime(entry.createdAt, formatTime));
  time.dateTime = entry.createdAt;
  copy.append(element('strong', '', entry.title || DEFAULT_TITLE), element('p', '', entry.body || ''), time);
  const actions = element('div', 'notification-card-actions');
  if (unread) {
    actions.append(cardButton('Mark read', 'notification-mark-read', 'Mark read', () => markNotificationRead(entry.id)));
  }
  actions.append(cardButton('×', 'notification-dismiss', 'Dismiss notification', () => changeAndRender(() => center.dismiss(entry.id))));
  card.append(marker, copy, actions);
  card.addEventListener('click', () => markNotificationRead(entry.id));
  return card;
}

/**
 * Adds a notice and shows it at once, even while the panel is open.
 * @param {{ title?: unknown, body?: unknown, type?: unknown }} notice `type`: "download", "account" or "system" (the default)
 */
export function notify({ title, body = '', type = 'system' } = {}) {
  changeAndRender(() => center.notify({ title, body, type }));
}

/** @param {string} id */
export function markNotificationRead(id) {
  changeAndRender(() => center.markRead(id));
}

// The signed-in account's own notices; at sign-out they leave the page.
/** @param {{ id: string | number }} user */
export function loadNotificationsFor(user) {
  changeAndRender(() => center.useAccount(user.id));
}

export function forgetNotifications() {
  closePanel?.(false);
  changeAndRender(() => center.forgetAccount());
  setFilterButtons('all');
}

/** @param {string} filter */
function setFilterButtons(filter) {
  for (const button of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-notification-filter]'))) {
    const pressed = button.dataset.notificationFilter === filter;
    button.classList.toggle('active', pressed);
    button.setAttribute('aria-pressed', pressed ? 'true' : 'false');
  }
}

/** @type {((moveFocus: boolean) => void) | null} */
let closePanel = null;

let initialised = false;

// Load order step 1.
export function initNotificationCenter() {
  if (initialised) return;
  initialised = true;
  const bell = byId('notification-center-toggle');
  const panel = byId('notification-center');
  if (bell && panel) {
    const closeButton = byId('notification-center-close');
    const isOpen = () => !panel.hidden;
    const open = () => {
      panel.hidden = false;
      bell.setAttribute('aria-expanded', 'true');
      closeButton?.focus();
    };
    closePanel = (moveFocus) => {
      panel.hidden = true;
      bell.setAttribute('aria-expanded', 'false');
      if (moveFocus) bell.focus();
    };
    const close = closePanel;
    bell.addEventListener('click', () => (isOpen() ? close(false) : open()));
    closeButton?.addEventListener('click', () => close(true));
    byId('notification-mark-all')?.addEventListener('click', () => changeAndRender(() => center.markAllRead()));
    byId('notification-clear-all')?.addEventListener('click', () => changeAndRender(() => center.clearAll()));
    for (const button of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('[data-notification-filter]'))) {
      button.addEventListener('click', () => {
        center.setFilter(button.dataset.notificationFilter);
        setFilterButtons(center.filter());
        renderNotifications();
      });
    }
    // A card's click rebuilds the list first, so its target has left the panel by now and the
    // panel closes: a notice read is a notice dealt with.
    document.addEventListener('click', (event) => {
      const target = /** @type {Node | null} */ (event.target);
      if (isOpen() && !panel.contains(target) && !bell.contains(target)) close(false);
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && isOpen()) close(true);
    });
  }
  /** @type {any} */ (window).ulvaraNotify = notify;
  renderNotifications();
}
