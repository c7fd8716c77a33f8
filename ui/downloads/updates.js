// Game updates: the preferences (automatic, scheduled, the daily time), versions the user
// skipped, the check that queues newer catalogue versions of installed games, and the
// 60-second schedule. Storage and clock come in as arguments; the page binds them once.
//
//   const updates = createGameUpdates(effects);
//   const queued = await updates.checkGameUpdates(true);   // the manual check ignores skips
//   tellUser(await updates.checkGameUpdatesNow());          // the button: what the check found
//   updates.runScheduledUpdateCheck();                      // every minute and after each catalogue load

import { feed } from '../app/feed.js';

/** @import { AccountRecord, DownloadEntry, DownloadableGame, InstalledGame, KeyValueStorage } from '../app/types.js' */

export const PREFS_KEY = 'ulvara-game-update-preferences';
export const SKIPPED_KEY = 'ulvara-skipped-game-updates';
export const LAST_RUN_KEY = 'ulvara-game-update-schedule-last-run';

export const UPDATE_TEXTS = Object.freeze({
  queued: 'Game updates have been added to Downloads.',
  upToDate: 'All installed games are up to date.',
  couldNotRun: (/** @type {string} */ reason) => `The update check could not run: ${reason}`,
  notLoaded: 'The game catalogue has not been loaded yet. Open Discover, then check again.',
  pending: (/** @type {string[]} */ updates) => `Not every installed game is up to date. Still pending in Downloads: ${updates.join(', ')}.`,
});

/** @typedef {{ autoInstall: boolean, scheduled: boolean, time: string } & Record<string, unknown>} GameUpdatePrefs */

/** @type {Readonly<GameUpdatePrefs>} */
export const DEFAULT_UPDATE_PREFS = Object.freeze({ autoInstall: false, scheduled: false, time: '03:00' });

/**
 * The stored preferences laid over the defaults; anything unreadable gives the defaults.
 * @param {KeyValueStorage} storage
 * @returns {GameUpdatePrefs}
 */
export function loadGameUpdatePrefs(storage) {
  try {
    const stored = JSON.parse(storage.getItem(PREFS_KEY) ?? 'null');
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) return { ...DEFAULT_UPDATE_PREFS, ...stored };
  } catch {
    // Defaults below.
  }
  return { ...DEFAULT_UPDATE_PREFS };
}

/**
 * The skipped versions by slug, in a map without a prototype: slugs are outside text.
 * @param {KeyValueStorage} storage
 * @returns {Record<string, string>}
 */
export function readSkippedFrom(storage) {
  /** @type {Record<string, string>} */
  const skipped = Object.create(null);
  try {
    const stored = JSON.parse(storage.getItem(SKIPPED_KEY) ?? 'null');
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
      for (const [slug, version] of Object.entries(stored)) if (typeof version === 'string') skipped[slug] = version;
    }
  } catch {
    // The empty map.
  }
  return skipped;
}

/**
 * @param {KeyValueStorage} storage
 * @param {Record<string, string>} skipped
 */
function writeSkipped(storage, skipped) {
  try {
    storage.setItem(SKIPPED_KEY, JSON.stringify(skipped));
  } catch {
    // A refused write records no skip.
  }
}

/**
 * @param {KeyValueStorage} storage
 * @param {string} slug
 * @param {string} version
 */
export function isSkippedIn(storage, slug, version) {
  if (!slug || !version) return false;
  return readSkippedFrom(storage)[slug] === version;
}

/**
 * @param {KeyValueStorage} storage
 * @param {string} slug
 * @param {string} version
 */
export function recordSkip(storage, slug, version) {
  if (!slug || !version) return;
  const skipped = readSkippedFrom(storage);
  skipped[slug] = version;
  writeSkipped(storage, skipped);
}

/**
 * @param {KeyValueStorage} storage
 * @param {string} slug
 */
export function removeSkip(storage, slug) {
  const skipped = readSkippedFrom(storage);
  delete skipped[slug];
  writeSkipped(storage, skipped);
}

const two = (/** @type {number} */ n) => String(n).padStart(2, '0');

/** The local time of day as "HH:MM". */
/** @param {Date} date */
export const localTime = (date) => `${two(date.getHours())}:${two(date.getMinutes())}`;
/** The local calendar date as "YYYY-MM-DD". */
/** @param {Date} date */
export const localDate = (date) => `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;

const ON_ITS_WAY = ['Queued', 'Downloading', 'Paused', 'Interrupted'];

/**
 * @typedef {object} UpdateEffects
 * @property {KeyValueStorage} storage
 * @property {() => number} now
 * @property {() => AccountRecord | null} currentUser
 * @property {() => unknown} catalogueGames
 * @property {() => string | null | undefined} catalogueFailure why the last catalogue load failed: null when it
 *   loaded, undefined before any load
 * @property {() => Promise<string | null>} reloadCatalogue loads the catalogue and the installed games afresh;
 *   answers why either could not be read, or null
 * @property {() => Map<string, InstalledGame>} installedBySlug
 * @property {(game: DownloadableGame) => boolean} hasNewerVersion
 * @property {() => DownloadEntry[]} downloadEntries
 * @property {(game: DownloadableGame, button: { disabled: boolean, textContent: string | null }, update: boolean, options: { automatic: boolean }) => Promise<void>} enqueueDownload
 * @property {() => { disabled: boolean, textContent: string | null }} newButton an enabled button that is not in the page
 * @property {() => void} renderDownloads
 * @property {(view: string) => void} showView
 */

/**
 * @param {UpdateEffects} effects
 * @param {GameUpdatePrefs} [prefs] the page's preferences object, changed in place
 */
export function createGameUpdates(effects, prefs = loadGameUpdatePrefs(effects.storage)) {
  /** @param {Partial<GameUpdatePrefs>} change */
  function saveGameUpdatePrefs(change) {
    Object.assign(prefs, change);
    try {
      effects.storage.setItem(PREFS_KEY, JSON.stringify(prefs));
    } catch {
      // The preference holds for this page's life.
    }
  }

  /**
   * Queues the newer catalogue versions of installed games; answers how many it queued.
   * @param {boolean} [manual] a manual check also queues skipped versions
   */
  async function checkGameUpdates(manual = false) {
    const games = effects.catalogueGames();
    if (!effects.currentUser() || !Array.isArray(games)) return 0;
    let count = 0;
    const skipped = manual ? null : readSkippedFrom(effects.storage);
    for (const game of /** @type {DownloadableGame[]} */ (games)) {
      if (!game?.slug || !effects.installedBySlug().has(game.slug) || !effects.hasNewerVersion(game)) continue;
      const offered = game.version || game.build_version || '';
      if (skipped && offered && skipped[game.slug] === offered) continue;
      if (effects.downloadEntries().some((entry) => entry.slug === game.slug && ON_ITS_WAY.includes(entry.status))) continue;
      // A version that failed for good waits for the user, like the catalogue's re-queue.
      if (!manual && effects.downloadEntries().some((entry) => entry.slug === game.slug && entry.status === 'Failed' && entry.version === offered)) continue;
      await effects.enqueueDownload(game, effects.newButton(), true, { automatic: !manual });
      count += 1;
    }
    if (count > 0) {
      effects.renderDownloads();
      if (manual) effects.showView('downloads');
    }
    return count;
  }

  // Newer catalogue versions of installed games that an unfinished download already holds.
  function pendingUpdates() {
    const games = /** @type {DownloadableGame[]} */ (effects.catalogueGames());
    /** @type {string[]} */
    const pending = [];
    for (const game of games) {
      if (!game?.slug || !effects.installedBySlug().has(game.slug) || !effects.hasNewerVersion(game)) continue;
      const entry = effects.downloadEntries().find((e) => e.slug === game.slug && ON_ITS_WAY.includes(e.status));
      if (entry) pending.push(`${game.title || game.slug} ${game.version || game.build_version || ''} (${entry.status})`);
    }
    return pending;
  }

  /**
   * The manual check, told as the user reads it. It looks at what the service publishes now and
   * what this PC holds now, not at the last load; "up to date" only when it could compare and
   * nothing newer is waiting anywhere.
   * @returns {Promise<string>}
   */
  async function checkGameUpdatesNow() {
    const reloadFailure = await effects.reloadCatalogue();
    if (reloadFailure) return UPDATE_TEXTS.couldNotRun(reloadFailure);
    const failure = effects.catalogueFailure();
    if (failure !== null || !Array.isArray(effects.catalogueGames())) return UPDATE_TEXTS.couldNotRun(failure || UPDATE_TEXTS.notLoaded);
    if (await checkGameUpdates(true) > 0) return UPDATE_TEXTS.queued;
    const pending = pendingUpdates();
    return pending.length > 0 ? UPDATE_TEXTS.pending(pending) : UPDATE_TEXTS.upToDate;
  }

  function runScheduledUpdateCheck() {
    if (prefs.autoInstall !== true || !effects.currentUser()) return;
    const report = (/** @type {unknown} */ error) => console.error('ULVARA game updates:', error);
    if (prefs.scheduled !== true) {
      checkGameUpdates(false).catch(report);
      return;
    }
    const now = new Date(effects.now());
    if (localTime(now) !== prefs.time) return;
    const today = localDate(now);
    try {
      if (effects.storage.getItem(LAST_RUN_KEY) === today) return;
      effects.storage.setItem(LAST_RUN_KEY, today);
    } catch {
      // Without storage the guard is passed over and the check runs.
    }
    checkGameUpdates(false).catch(report);
  }

  return { prefs, saveGameUpdatePrefs, checkGameUpdates, checkGameUpdatesNow, runScheduledUpdateCheck };
}

/** @typedef {ReturnType<typeof createGameUpdates>} GameUpdates */

// ---- The page's game updates, bound once at load (ui/downloads/page.js) ----

/** @type {GameUpdates | null} */
let pageUpdates = null;
/** @type {KeyValueStorage | null} */
let pageStorage = null;

/** @param {UpdateEffects} effects */
export function bindGameUpdates(effects) {
  pageStorage = effects.storage;
  pageUpdates = createGameUpdates(effects);
  return pageUpdates;
}

/** Every 60 seconds and after each successful catalogue load. */
export function runScheduledUpdateCheck() {
  pageUpdates?.runScheduledUpdateCheck();
}

// The skipped versions of this PC, for the update check and the library's game menu.
/** @param {string} slug @param {string} version */
export const isUpdateSkipped = (slug, version) => (pageStorage ? isSkippedIn(pageStorage, slug, version) : false);
/** @param {string} slug @param {string} version */
export function skipUpdateVersion(slug, version) {
  if (pageStorage) recordSkip(pageStorage, slug, version);
  feed.publish('game-updates');
}
/** @param {string} slug */
export function resumeGameUpdates(slug) {
  if (pageStorage) removeSkip(pageStorage, slug);
  feed.publish('game-updates');
}
