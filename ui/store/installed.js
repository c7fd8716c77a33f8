// The games installed on this PC, as the native installed-games list last answered them:
// `installedBySlug` decides Play against Download and whether an update is offered. Replaced
// whole by every load; between loads the download queue adds what it installed. Each change
// publishes "installed".
//
//   await loadInstalledGames();
//   installedBySlug.get('star-run');     // InstalledGame or undefined

import { feed } from '../app/feed.js';
import { failureText } from '../app/errors.js';

/** @import { InstalledGame, Invoke } from '../app/types.js' */

/** @type {Map<string, InstalledGame>} */
export let installedBySlug = new Map();
// How the last read of the native list ended: undefined before any, null when it answered, else
// the text of its failure. An empty map then says nothing about what is installed.
/** @type {string | null | undefined} */
export let installedLoadFailure;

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
 * The loader over an injected native call; the page's own is `loadInstalledGames`. `replace` is
 * given the map and why the list could not be read (null when it was).
 * @param {Invoke} invoke
 * @param {(map: Map<string, InstalledGame>, failure: string | null) => void} replace
 */
export function createInstalledLoader(invoke, replace) {
  return async function load() {
    try {
      replace(installedMapFrom(await invoke('get_installed_games')), null);
    } catch (error) {
      console.error('ULVARA installed games:', error);
      replace(new Map(), failureText(error, INSTALLED_UNREADABLE));
    }
  };
}

const INSTALLED_UNREADABLE = 'Could not read the games installed on this PC.';

// How long the Play of a game the queue has just installed stays disabled: a small game can
// finish installing between the two clicks of a double click on Download, and the second click,
// meant for Download, must not start it.
export const PLAY_SETTLE_MS = 500;

/**
 * When each game was last installed by the queue, on the clock given.
 * @param {() => number} now
 */
export function createFreshInstalls(now) {
  /** @type {Map<string, number>} */
  const since = new Map();
  return {
    /** @param {string} slug */
    installed(slug) {
      since.set(slug, now());
    },
    /**
     * Milliseconds until the game's Play may be clicked; 0 when it may be now.
     * @param {string} slug
     */
    settlingMs(slug) {
      const at = since.get(slug);
      if (at === undefined) return 0;
      const left = at + PLAY_SETTLE_MS - now();
      if (left > 0) return Math.min(left, PLAY_SETTLE_MS);
      since.delete(slug);
      return 0;
    },
  };
}

const freshInstalls = createFreshInstalls(() => Date.now());

/**
 * Whether the game's Play appeared too recently to be clicked on purpose.
 * @param {string} slug
 */
export const playIsSettling = (slug) => freshInstalls.settlingMs(slug) > 0;

// Every view that shows the game draws its Play again once it may be clicked.
/** @param {string} slug */
function redrawWhenSettled(slug) {
  const left = freshInstalls.settlingMs(slug);
  if (left === 0) feed.publish('installed');
  else setTimeout(() => redrawWhenSettled(slug), left);
}

/** The download queue's one change between loads: the record a finished installation answered. */
/** @param {InstalledGame} game */
export function recordInstalledGame(game) {
  installedBySlug.set(game.slug, game);
  freshInstalls.installed(game.slug);
  feed.publish('installed');
  redrawWhenSettled(game.slug);
}

/** @type {() => Promise<void>} */
let loader = async () => {};

/**
 * Reads the native list again, replaces `installedBySlug` (and `installedLoadFailure`) and
 * publishes "installed"; never fails.
 */
export function loadInstalledGames() {
  return loader();
}

/**
 * Binds the loader to the page's native call (done once at load).
 * @param {Invoke} invoke
 */
export function bindInstalledGames(invoke) {
  loader = createInstalledLoader(invoke, (map, failure) => {
    installedBySlug = map;
    installedLoadFailure = failure;
    feed.publish('installed');
  });
}
