// Stub until the store's version rules land on main: the library's only uses.

import { installedBySlug } from './installed.js';

/**
 * Whether the catalogue offers a newer version than the installed one.
 * @param {{ slug: string, version?: string | null }} record
 * @returns {boolean}
 */
export function hasNewerVersion(record) {
  const installed = installedBySlug.get(record.slug);
  if (!installed || !record.version) return false;
  const parts = (/** @type {string} */ text) => text.replace(/^v/i, '').split('.').map(Number);
  const [a, b] = [parts(record.version), parts(installed.version)];
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) > (b[i] ?? 0);
  }
  return false;
}

/**
 * A byte count as "N MB" below 1 GiB, "N.NN GB" from there.
 * @param {unknown} bytes
 * @returns {string}
 */
export function formatStorageSize(bytes) {
  const value = Number(bytes) || 0;
  const gib = 1024 ** 3;
  return value < gib ? `${Math.round(value / 1024 ** 2)} MB` : `${(value / gib).toFixed(2)} GB`;
}
