// The Downloads view: the queue summary and one row per entry, rebuilt whole at most once per
// animation frame, and for progress alone at most four times a second (a hidden window draws
// nothing until it is shown again; the queue itself never waits for a frame). Also the
// download notices and the Play buttons' launcher.
//
//   bindDownloadsView({ ... });   // once at load (ui/downloads/page.js)
//   renderDownloads();            // after any change

/** @import { DownloadEntry, DownloadableGame } from '../app/types.js' */
/** @import { DownloadRow, RowAction } from './rows.js' */

import { element, emptyNote } from '../app/dom.js';
import { downloadRow, orderedEntries, summaryText, EMPTY_NOTE } from './rows.js';


/**
 * @typedef {object} ViewEffects
 * @property {() => DownloadEntry[]} entries
 * @property {() => number} activeRuns
 * @property {() => number} maximum the simultaneous maximum the summary names
 * @property {(slug: string) => boolean} isInstalled
 * @property {(action: RowAction, entry: DownloadEntry, button: HTMLButtonElement) => unknown} act
 * @property {(title: string, body: string) => Promise<void>} notifyDownload
 * @property {(game: DownloadableGame, button?: HTMLButtonElement | { disabled: boolean, textContent: string | null } | null) => Promise<void>} launchInstalledGame
 * @property {(draw: () => void) => unknown} requestFrame
 */

/** @type {ViewEffects | null} */
let view = null;
let framePending = false;
let lastDrawAt = -Infinity;
/** @type {ReturnType<typeof setTimeout> | null} */
let progressTimer = null;

// Every redraw of the list costs a paint; progress alone is shown at most this often.
export const PROGRESS_REDRAW_MS = 250;

/** @param {ViewEffects} effects */
export function bindDownloadsView(effects) {
  view = effects;
}

/** Draws the view at the next animation frame; any number of calls before it draw once. */
export function renderDownloads() {
  if (!view || framePending) return;
  framePending = true;
  view.requestFrame(() => {
    framePending = false;
    renderDownloadsNow();
  });
}

/**
 * @param {DownloadEntry} entry
 * @param {DownloadRow} row
 * @param {ViewEffects} effects
 */
function buildRow(entry, row, effects) {
  const item = element('article', 'download-history-item');
  item.dataset.slug = entry.slug;
  item.append(element('b', '', row.title), element('span', '', row.status), element('small', '', row.detail));
  if (row.progress) {
    const track = element('div', 'download-progress-track');
    const fill = element('span');
    fill.style.width = `${row.progress.percent}%`;
    track.append(fill);
    item.append(track, element('small', '', row.progress.text));
  }
  if (row.buttons.length > 0) {
    const actions = element('div', 'download-row-actions');
    for (const spec of row.buttons) {
      const button = element('button', spec.className ?? '', spec.caption);
      button.type = 'button';
      button.dataset.action = spec.action;
      if (spec.title) button.title = spec.title;
      if (spec.disabled) button.disabled = true;
      button.addEventListener('click', () => effects.act(spec.action, entry, button));
      actions.append(button);
    }
    item.append(actions);
  }
  return item;
}

/** Draws progress alone: at the next frame, but not sooner than PROGRESS_REDRAW_MS after the last draw. */
export function renderDownloadProgress() {
  if (!view || framePending || progressTimer !== null) return;
  const wait = lastDrawAt + PROGRESS_REDRAW_MS - performance.now();
  if (wait <= 0) {
    renderDownloads();
    return;
  }
  progressTimer = setTimeout(() => {
    progressTimer = null;
    renderDownloads();
  }, wait);
}

export function renderDownloadsNow() {
  lastDrawAt = performance.now();
  const effects = view;
  const list = document.getElementById('downloads-list');
  const summary = document.getElementById('download-queue-summary');
  if (!effects || !list) return;
  const entries = effects.entries();
  if (summary) summary.textContent = summaryText(effects.activeRuns(), entries, effects.maximum());
  if (entries.length === 0) {
    list.replaceChildren(emptyNote(EMPTY_NOTE));
    return;
  }
  list.replaceChildren(...orderedEntries(entries).map((entry) => buildRow(entry, downloadRow(entry, effects.isInstalled(entry.slug)), effects)));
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
 */
export async function launchInstalledGame(game, button = null) {
  await view?.launchInstalledGame(game, button);
}
