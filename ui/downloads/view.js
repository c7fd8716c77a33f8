// The Downloads view: the queue summary and one row per entry. It follows the downloads and the
// installed games and redraws at most once per animation frame, for progress alone at most four
// times a second (a hidden window draws nothing until it is shown again; the queue itself never
// waits for a frame). Each entry keeps its row
// and the row its buttons; a redraw only changes the texts, the bar and the buttons that differ,
// so a press that began on Pause or Cancel ends on it. Also the download notices and the Play
// buttons' launcher.
//
//   bindDownloadsView({ ... });   // once at load (ui/downloads/page.js)

/** @import { DownloadEntry, DownloadableGame, InstalledGame } from '../app/types.js' */
/** @import { DownloadRow, RowAction, RowButton } from './rows.js' */

import { feed } from '../app/feed.js';
import { element, emptyNote, placeChildren, setText } from '../app/dom.js';
import { canResumeAll, downloadRow, orderedEntries, summaryText, EMPTY_NOTE } from './rows.js';

/**
 * @typedef {object} ViewEffects
 * @property {() => DownloadEntry[]} entries
 * @property {() => number} activeRuns
 * @property {() => { downloads: number, speedMbps: number | null, saver: boolean }} limits those in force, which the summary names
 * @property {(slug: string) => InstalledGame | undefined} installedRecord the game's record on this PC
 * @property {() => boolean} installedListRead whether the installed list could be read
 * @property {(slug: string) => boolean} playIsSettling its Play has only just appeared
 * @property {(action: RowAction, entry: DownloadEntry, button: HTMLButtonElement) => unknown} act
 * @property {(title: string, body: string) => Promise<void>} notifyDownload
 * @property {(game: DownloadableGame, button?: HTMLButtonElement | { disabled: boolean, textContent: string | null } | null, tell?: ((text: string) => void) | null) => Promise<void>} launchInstalledGame
 */

/** @type {ViewEffects | null} */
let view = null;
let lastDrawAt = -Infinity;
/** @type {ReturnType<typeof setTimeout> | null} */
let progressTimer = null;

// Every redraw costs a layout and a paint; bytes alone are shown at most this often.
export const PROGRESS_REDRAW_MS = 250;

/** @param {ViewEffects} effects */
export function bindDownloadsView(effects) {
  view = effects;
  feed.follow(['downloads', 'installed'], renderDownloadsNow);
  feed.on('download-progress', () => {
    if (progressTimer !== null) return;
    progressTimer = setTimeout(() => {
      progressTimer = null;
      feed.publish('downloads');
    }, Math.max(0, lastDrawAt + PROGRESS_REDRAW_MS - performance.now()));
  });
}

/**
 * The elements of one entry's row.
 * @typedef {object} RowParts
 * @property {HTMLElement} item
 * @property {HTMLElement} title
 * @property {HTMLElement} status
 * @property {HTMLElement} detail
 * @property {HTMLElement} track
 * @property {HTMLElement} fill
 * @property {HTMLElement} progress
 * @property {HTMLElement} actions
 * @property {Map<RowAction, HTMLButtonElement>} buttons
 */

/** @type {WeakMap<DownloadEntry, RowParts>} */
const rows = new WeakMap();

/**
 * @param {DownloadEntry} entry
 * @param {ViewEffects} effects
 * @returns {RowParts}
 */
function buildRow(entry, effects) {
  const item = element('article', 'download-history-item');
  const track = element('div', 'download-progress-track');
  const fill = element('span');
  track.append(fill);
  const parts = {
    item, title: element('b'), status: element('span'), detail: element('small'), track, fill,
    progress: element('small'), actions: element('div', 'download-row-actions'), buttons: new Map(),
  };
  item.append(parts.title, parts.status, parts.detail);
  // The entry's own row acts on the entry; the button says which action it is now.
  parts.actions.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (!button || button.disabled) return;
    effects.act(/** @type {RowAction} */ (button.dataset.action), entry, /** @type {HTMLButtonElement} */ (button));
  });
  return parts;
}

/**
 * @param {RowParts} parts
 * @param {RowButton} spec
 */
function buttonFor(parts, spec) {
  let button = parts.buttons.get(spec.action);
  if (!button) {
    button = element('button');
    button.type = 'button';
    button.dataset.action = spec.action;
    parts.buttons.set(spec.action, button);
  }
  if (button.className !== (spec.className ?? '')) button.className = spec.className ?? '';
  setText(button, spec.caption);
  if (button.title !== (spec.title ?? '')) button.title = spec.title ?? '';
  if (spec.label && button.getAttribute('aria-label') !== spec.label) button.setAttribute('aria-label', spec.label);
  else if (!spec.label && button.hasAttribute('aria-label')) button.removeAttribute('aria-label');
  if (button.disabled !== Boolean(spec.disabled)) button.disabled = Boolean(spec.disabled);
  return button;
}

/**
 * Brings the row to what `row` says, touching only what differs.
 * @param {RowParts} parts
 * @param {DownloadEntry} entry
 * @param {DownloadRow} row
 */
function updateRow(parts, entry, row) {
  if (parts.item.dataset.slug !== entry.slug) parts.item.dataset.slug = entry.slug;
  setText(parts.title, row.title);
  setText(parts.status, row.status);
  setText(parts.detail, row.detail);
  /** @type {HTMLElement[]} */
  const shown = [parts.title, parts.status, parts.detail];
  if (row.progress) {
    const width = `${row.progress.percent}%`;
    if (parts.fill.style.width !== width) parts.fill.style.width = width;
    setText(parts.progress, row.progress.text);
    shown.push(parts.track, parts.progress);
  }
  const buttons = row.buttons.map((spec) => buttonFor(parts, spec));
  for (const [action, button] of parts.buttons) {
    if (!buttons.includes(button)) parts.buttons.delete(action);
  }
  placeChildren(parts.actions, buttons);
  if (buttons.length > 0) shown.push(parts.actions);
  placeChildren(parts.item, shown);
}

export function renderDownloadsNow() {
  lastDrawAt = performance.now();
  const effects = view;
  const list = document.getElementById('downloads-list');
  const summary = document.getElementById('download-queue-summary');
  if (!effects || !list) return;
  const entries = effects.entries();
  if (summary) setText(summary, summaryText(effects.activeRuns(), entries, effects.limits()));
  const resumeAll = /** @type {HTMLButtonElement | null} */ (document.getElementById('resume-all-downloads'));
  if (resumeAll) resumeAll.disabled = !canResumeAll(entries);
  if (entries.length === 0) {
    if (list.children.length !== 1 || list.firstElementChild?.textContent !== EMPTY_NOTE) list.replaceChildren(emptyNote(EMPTY_NOTE));
    return;
  }
  placeChildren(list, orderedEntries(entries).map((entry) => {
    let parts = rows.get(entry);
    if (!parts) {
      parts = buildRow(entry, effects);
      rows.set(entry, parts);
    }
    const pc = { installed: effects.installedRecord(entry.slug), listRead: effects.installedListRead() };
    updateRow(parts, entry, downloadRow(entry, pc, effects.playIsSettling(entry.slug)));
    return parts.item;
  }));
}

/**
 * A notice in the notification centre and on the desktop.
 * @param {string} title
 * @param {string} body
 */
export async function notifyDownload(title, body) {
  await view?.notifyDownload(title, body);
}

/**
 * Starts an installed game from a Play button (or from a Download button of an installed game).
 * @param {DownloadableGame} game
 * @param {HTMLButtonElement | { disabled: boolean, textContent: string | null } | null} [button]
 * @param {((text: string) => void) | null} [tell] the place beside the button, where a failure is told
 */
export async function launchInstalledGame(game, button = null, tell = null) {
  await view?.launchInstalledGame(game, button, tell);
}
