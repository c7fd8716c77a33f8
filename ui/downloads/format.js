// Size and remaining-time texts of the downloads, and the progress event applied to an entry.
//
//   formatBytes(1536)                    // "1.5 KB"
//   formatEta({ _speed: 1024, total: 4096, downloaded: 0 })   // "4s remaining"

/** @import { DownloadEntry } from '../app/types.js' */

import { formatBytes } from '../app/bytes.js';

export { formatBytes };

/**
 * The remaining time at the smoothed speed, or the empty text when there is none to tell.
 * @param {Pick<DownloadEntry, 'total' | 'downloaded' | '_speed'>} entry
 */
export function formatEta(entry) {
  const speed = Number(entry._speed) || 0;
  const left = Math.max(0, (Number(entry.total) || 0) - (Number(entry.downloaded) || 0));
  if (!(speed > 0) || left === 0) return '';
  const s = Math.ceil(left / speed);
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m remaining`;
  if (s >= 60) return `${Math.floor(s / 60)}m ${s % 60}s remaining`;
  return `${s}s remaining`;
}

/**
 * The sizes line of an entry with a known total: "1.0 MB / 4.0 MB · 3s remaining". The time
 * left is told only while the download runs: a stopped one has no time left to tell.
 * @param {DownloadEntry} entry
 */
export function progressText(entry) {
  const eta = entry.status === 'Downloading' ? formatEta(entry) : '';
  return `${formatBytes(entry.downloaded)} / ${formatBytes(entry.total)}${eta ? ` · ${eta}` : ''}`;
}

/**
 * A transfer speed in the unit that suits it: "512 B/s", "300.0 KB/s", "1.5 MB/s".
 * @param {number} bytesPerSecond
 */
export const formatSpeed = (bytesPerSecond) => `${formatBytes(bytesPerSecond)}/s`;

export const PROGRESS_STATUSES = Object.freeze(['Downloading', 'Paused', 'Cancelled', 'Downloaded']);

/** @param {unknown} value */
const byteCount = (value) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/**
 * One `game-download-progress` event applied to its entry: sizes, status, the smoothed speed
 * (65 % old, 35 % new) and the detail line, which holds the size only when there is no total
 * (the progress line tells sizes otherwise). A clock that went backwards gives no speed sample.
 * @param {DownloadEntry} entry
 * @param {Record<string, unknown>} event
 * @param {number} now milliseconds since 1970
 */
export function applyProgress(entry, event, now) {
  const downloaded = byteCount(event.downloaded);
  const total = byteCount(event.total) || entry.total || 0;
  entry.downloaded = downloaded;
  entry.total = total;
  if (typeof event.status === 'string' && PROGRESS_STATUSES.includes(event.status)) entry.status = event.status;
  if (entry._lastAt !== undefined && now > entry._lastAt) {
    const sample = (downloaded - (entry._lastBytes ?? 0)) / ((now - entry._lastAt) / 1000);
    entry._speed = entry._speed ? entry._speed * 0.65 + sample * 0.35 : sample;
  }
  entry._lastAt = now;
  entry._lastBytes = downloaded;
  entry.detail = total ? '' : `Downloaded ${formatBytes(downloaded)}`;
}
