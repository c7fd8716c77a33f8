// Stub until the store's version rules land.

/** @import { DownloadableGame } from '../app/types.js' */

import { installedBySlug } from './installed.js';

/** @param {unknown} value */
export const normalizeVersion = (value) => String(value ?? '').trim().replace(/^[vV]/, '');

/**
 * @param {unknown} a
 * @param {unknown} b
 */
export function compareVersions(a, b) {
  const left = normalizeVersion(a).split('.').map(Number);
  const right = normalizeVersion(b).split('.').map(Number);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const difference = (left[i] || 0) - (right[i] || 0);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

/** @param {DownloadableGame} game */
export function hasNewerVersion(game) {
  const installed = installedBySlug.get(game.slug ?? '');
  return Boolean(installed && game.version && compareVersions(game.version, installed.version) === 1);
}
