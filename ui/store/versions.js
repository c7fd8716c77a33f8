// Version order. A catalogue version counts as newer than the installed one only
// by `compareVersions`, whose rule is deliberately lopsided: two different texts that do not
// both parse count the first as newer, so an odd version text always offers the update.
//
//   compareVersions('1.10', '1.9');            // 1
//   hasNewerVersion(record);                   // catalogue version newer than the installed one?

import { installedBySlug } from './installed.js';

/** @import { InstalledGame } from '../app/types.js' */

// Release of one to four numbers, an optional pre-release tag, optional build information.
const VERSION = /^(\d+(?:\.\d+){0,3})(?:-([A-Za-z0-9.-]+))?(?:\+[A-Za-z0-9.-]+)?$/;

// Made at the first pre-release comparison, not as the page loads: ICU's collation data costs
// the page memory.
/** @type {Intl.Collator | undefined} */
let collator;

/**
 * The version as a text, trimmed, without one leading "v" or "V".
 * @param {unknown} value
 */
export function normalizeVersion(value) {
  const text = value === null || value === undefined ? '' : String(value);
  return text.trim().replace(/^[vV]/, '');
}

/**
 * 1 when `a` counts as newer than `b`, -1 when older, 0 when they count as equal.
 * @param {unknown} a
 * @param {unknown} b
 * @returns {1 | 0 | -1}
 */
export function compareVersions(a, b) {
  const left = normalizeVersion(a);
  const right = normalizeVersion(b);
  if (left === '' || right === '' || left === right) return 0;
  const first = VERSION.exec(left);
  const second = VERSION.exec(right);
  if (!first || !second) return 1;
  const firstParts = first[1].split('.');
  const secondParts = second[1].split('.');
  for (let index = 0; index < 4; index += 1) {
    const mine = BigInt(firstParts[index] ?? 0);
    const theirs = BigInt(secondParts[index] ?? 0);
    if (mine !== theirs) return mine > theirs ? 1 : -1;
  }
  const [, , firstTag] = first;
  const [, , secondTag] = second;
  if (firstTag === secondTag) return 0;
  if (firstTag === undefined) return 1;
  if (secondTag === undefined) return -1;
  collator ??= new Intl.Collator(undefined, { numeric: true });
  return collator.compare(firstTag, secondTag) > 0 ? 1 : -1;
}

/**
 * Whether the record's catalogue version is newer than the version installed on this PC.
 * @param {{ [key: string]: unknown }} record
 * @param {Map<string, InstalledGame>} [installed]
 */
export function hasNewerVersion(record, installed = installedBySlug) {
  const game = typeof record?.slug === 'string' ? installed.get(record.slug) : undefined;
  if (!game || typeof record.version !== 'string' || record.version === '') return false;
  return compareVersions(record.version, game.version) === 1;
}
