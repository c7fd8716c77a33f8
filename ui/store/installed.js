// The games installed on this PC, as the native installed-games list last answered them:
// `installedBySlug` decides Play against Download and whether an update is offered. Replaced
// whole by every load; between loads the download queue adds what it installed. Each change
// publishes "installed".
//
//   await loadInstalledGames();
//   installedBySlug.get('star-run');     // InstalledGame or undefined

import { feed } from '../app/feed.js';

/** @import { InstalledGame, Invoke } from '../app/types.js' */

/** @type {Map<string, InstalledGame>} */
export let installedBySlug = new Map();

/**
 * The map an answer of `get_installed_games` gives: keyed by slug in list order, a later record
 * of the same slug replacing the earlier one in its place; anything but a list gives none.
 * @param {unknown} answer
 * @returns {Map<string, InstalledGame>}
 */
export function installedMapFrom(answer) {
  /** @type {Map<string, InstalledGame>} */
  const map = new Map();
  if (!Array.isArray(answer)) return map;
  for (const record of answer) {
    if (record && typeof record === 'object' && typeof record.slug === 'string') map.set(record.slug, record);
  }
  return map;
}

/**
 * The loader over an injected native call; the page's own is `loadInstalledGames`.
 * @param {Invoke} invoke
 * @param {(map: Map<string, InstalledGame>) => void} replace
 */
export function createInstalledLoader(invoke, replace) {
  return async function load() {
    try {
      replace(installedMapFrom(await invoke('get_installed_games')));
    } catch (error) {
      console.error('ULVARA installed games:', error);
      replace(new Map());
    }
  };
}

/** The download queue's one change between loads: the record a finished installation answered. */
/** @param {InstalledGame} game */
export function recordInstalledGame(game) {
  installedBySlug.set(game.slug, game);
  feed.publish('installed');
}

/** @type {() => Promise<void>} */
let loader = async () => {};

/** Reads the native list again, replaces `installedBySlug` and publishes "installed"; never fails. */
export function loadInstalledGames() {
  return loader();
}

/**
 * Binds the loader to the page's native call (done once at load).
 * @param {Invoke} invoke
 */
export function bindInstalledGames(invoke) {
  loader = createInstalledLoader(invoke, (map) => {
    installedBySlug = map;
    feed.publish('installed');
  });
}
