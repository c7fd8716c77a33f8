// What the Downloads view shows, decided without the DOM: the summary line, the order of the
// rows and each row's texts, progress and buttons. The view only builds elements from this.
//
//   for (const entry of orderedEntries(entries)) {
//     view.append(buildRow(downloadRow(entry, { installed: installedBySlug.get(entry.slug), listRead: true })));
//   }

/** @import { DownloadEntry, InstalledGame } from '../app/types.js' */

import { formatSpeed, progressText } from './format.js';
import { STOPPED_STATUSES, isFinal } from './history.js';

export const EMPTY_NOTE = 'No downloads yet. Browse Discover to find a game.';

/**
 * @param {number} active
 * @param {DownloadEntry[]} entries
 * @param {{ downloads: number, speedMbps: number | null, saver: boolean }} limits those in force
 */
export function summaryText(active, entries, limits) {
  const queued = entries.filter((entry) => entry.status === 'Queued').length;
  const line = `${active} active · ${queued} queued · ${limits.downloads} simultaneous max`;
  return limits.saver ? `${line} · Resource saver: ${limits.speedMbps} MB/s` : line;
}

/**
 * Resume all has something to take up: a paused, interrupted or failed download.
 * @param {DownloadEntry[]} entries
 */
export const canResumeAll = (entries) => entries.some((entry) => STOPPED_STATUSES.includes(entry.status));

/**
 * Queued entries first, higher priority first and otherwise in list order; then the rest in
 * list order. This is the order in which queued entries start.
 * @param {DownloadEntry[]} entries
 */
export function orderedEntries(entries) {
  const queued = entries.filter((entry) => entry.status === 'Queued');
  const others = entries.filter((entry) => entry.status !== 'Queued');
  // Array sort is stable: equal priorities keep list order.
  queued.sort((a, b) => (b.priority || 0) - (a.priority || 0));
  return [...queued, ...others];
}

/**
 * @typedef {'pause' | 'resume' | 'raise' | 'lower' | 'cancel' | 'play'} RowAction
 * @typedef {{ action: RowAction, caption: string, className?: string, title?: string, label?: string, disabled?: boolean }} RowButton
 *   label: the accessible name, where the caption alone does not say what the button does
 * @typedef {object} DownloadRow
 * @property {string} title
 * @property {string} status
 * @property {string} detail
 * @property {{ percent: number, text: string } | null} progress
 * @property {RowButton[]} buttons
 */

const RESUMABLE = ['Paused', 'Interrupted', 'Failed', 'Queued'];

/**
 * What this PC holds of a game now: its installed record, and whether the installed list could
 * be read at all (an unread list says nothing about what is installed).
 * @typedef {{ installed: InstalledGame | undefined, listRead: boolean }} OnThisPC
 */

/**
 * A finished installation's line: what happened then, and where the game is now when that is
 * no longer the folder it went to (moved, another version, or gone).
 * @param {DownloadEntry} entry
 * @param {OnThisPC} pc
 */
function installLine(entry, pc) {
  const { installDir, version } = entry;
  if (!installDir || (entry.status !== 'Downloaded' && entry.status !== 'Updated')) return entry.detail ?? '';
  const done = entry.status === 'Updated' ? `Updated to ${version}` : `Installed · ${version}`;
  const now = pc.installed;
  if (now?.installDir === installDir) return `${done} · ${installDir}`;
  if (!pc.listRead) return `${done} · then in ${installDir}`;
  if (!now) return `${done} · no longer on this PC`;
  if (now.version === version) return `${done} · now in ${now.installDir}`;
  return `${done} · now ${now.version} in ${now.installDir}`;
}

/**
 * @param {DownloadEntry} entry
 * @param {OnThisPC} pc
 * @param {boolean} [settling] its Play has only just appeared and takes no click yet
 * @returns {DownloadRow}
 */
export function downloadRow(entry, pc, settling = false) {
  const { status } = entry;
  const priority = Number(entry.priority) || 0;
  const speed = Number(entry._speed) || 0;
  const downloading = status === 'Downloading';
  const total = Number(entry.total) || 0;
  const downloaded = Number(entry.downloaded) || 0;

  let progress = null;
  if (total > 0 && ['Downloading', 'Paused', 'Interrupted', 'Queued'].includes(status)) {
    progress = { percent: Math.min(100, (downloaded / total) * 100), text: progressText(entry) };
  }

  /** @type {RowButton[]} */
  const buttons = [];
  if (downloading) buttons.push({ action: 'pause', caption: 'Pause' });
  else if (RESUMABLE.includes(status)) {
    if (entry._resumeAfterPause) buttons.push({ action: 'resume', caption: 'Resuming…', disabled: true });
    else buttons.push({ action: 'resume', caption: status === 'Queued' ? 'Start now' : 'Resume' });
  }
  if (RESUMABLE.includes(status)) {
    buttons.push({ action: 'raise', caption: 'Priority ↑', title: 'Increase queue priority' });
    buttons.push({ action: 'lower', caption: '↓', title: 'Lower queue priority', label: 'Lower queue priority' });
  }
  if (!isFinal(status)) buttons.push({ action: 'cancel', caption: 'Cancel', className: 'remove-button' });
  if (pc.installed) buttons.push({ action: 'play', caption: 'Play', className: 'primary-button', disabled: settling });

  return {
    title: entry.title || entry.slug || 'Game download',
    status: priority > 0 ? `${status} · Priority ${priority + 1}` : status,
    detail: [installLine(entry, pc), downloading && speed > 0 ? formatSpeed(speed) : ''].filter((part) => part !== '').join(' · '),
    progress,
    buttons,
  };
}
