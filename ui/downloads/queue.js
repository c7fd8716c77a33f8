// The download queue: one entry per game request, as many runs at once as the settings allow,
// a fresh download ticket for every start, pause, resume, cancel and priorities, and the
// signed-in account's history. Every effect comes in through `createDownloadQueue`; the page
// binds one queue at load and the other areas call the exports below.
//
//   const queue = createDownloadQueue(effects);
//   await queue.enqueueDownload(game, button);          // a catalogue record and the button asking
//   queue.handleProgress(event.payload);                 // game-download-progress

/** @import { AccountRecord, AccountRequest, DownloadEntry, DownloadableGame, InstalledGame, Invoke, KeyValueStorage } from '../app/types.js' */

import {
  failureOutcome, isExpiredTicketText, isPermanentNativeFailure, isPermanentRefusal, isRetriedOnceAfresh, isVersionRefusal, isVersionRefusedText,
} from './failures.js';
import { applyProgress, formatBytes } from './format.js';
import { HISTORY_LIMIT, STOPPED_STATUSES, createThrottledWriter, historyKey, historyText, isFinal, readHistory } from './history.js';
import { concurrencyLimit } from './settings.js';
import { failureText } from '../app/errors.js';

export const DETAILS = Object.freeze({
  queued: 'Waiting in the download queue.',
  connecting: 'Connecting to the download server…',
  notInDiscover: 'This game is not currently available in Discover.',
  renewing: 'Download authorization expired. Renewing securely and resuming saved progress…',
  noRecord: 'Could not renew download authorization. Please try again.',
  cancelled: 'Download cancelled.',
  resumingSaved: 'Resuming the saved partial download…',
  pausedReady: 'Paused · ready to resume.',
  resumeQueued: 'Resume queued · reconnecting to the download server…',
  waitingSlot: 'Waiting for an available download slot.',
  cancelling: 'Cancelling download…',
  removed: 'Download removed from the queue.',
  resumingInterrupted: 'Resuming an interrupted download…',
  unknownFailure: 'Could not download or install this game.',
});

// The native answers a run tells apart, by their exact texts.
export const NATIVE = Object.freeze({
  paused: 'Download paused.',
  cancelled: 'Download cancelled.',
});

/**
 * A button as the queue uses it: its state is honoured and its caption may change.
 * @typedef {{ disabled: boolean, textContent: string | null }} ButtonLike
 */

/**
 * One run in progress: the entry it updates, the account it was started for, and whether the
 * service refused the version it was to install.
 * @typedef {{ entry: DownloadEntry, owner: string | null, done: Promise<void>, versionRefused?: boolean }} Run
 */

/**
 * @typedef {object} QueueEffects
 * @property {Invoke} invoke
 * @property {AccountRequest} accountRequest
 * @property {KeyValueStorage} storage
 * @property {() => number} now
 * @property {(run: () => void, ms: number) => unknown} setTimer
 * @property {(timer: unknown) => void} clearTimer
 * @property {() => AccountRecord | null} currentUser
 * @property {() => DownloadableGame[]} catalogueGames
 * @property {() => Map<string, InstalledGame>} installedBySlug
 * @property {(game: InstalledGame) => void} recordInstalledGame
 * @property {() => { downloadSettingsLoaded: boolean, values: { maxConcurrentDownloads: number, resourceSaverMode: boolean } }} settings
 * @property {() => void} changed the list or a run changed (the views follow)
 * @property {() => void} progressed a run's bytes alone changed (shown a little later)
 * @property {(title: string, body: string) => unknown} notifyDownload
 * @property {(game: DownloadableGame, button: ButtonLike) => unknown} launchInstalledGame
 * @property {() => void} downloadFinished a run installed a game (for the shutdown offer)
 * @property {() => unknown} offerShutdownAfterDownloads
 * @property {(slug: string, version: string) => void} skipUpdateVersion
 * @property {() => unknown} reloadCatalogue reads the catalogue afresh: the service serves another
 *   version than the one the page offered
 */

/**
 * @param {...unknown} values
 * @returns {string | undefined}
 */
const firstText = (...values) => /** @type {string | undefined} */ (values.find((value) => typeof value === 'string' && value !== ''));

/**
 * @param {unknown} record
 * @returns {record is InstalledGame}
 */
const isInstalledRecord = (record) =>
  !!record && typeof record === 'object' &&
  ['slug', 'name', 'version', 'installDir', 'executablePath'].every((key) => typeof (/** @type {any} */ (record))[key] === 'string');

/** @param {DownloadEntry} entry */
const label = (entry) => entry.title || entry.slug;

/**
 * @param {QueueEffects} effects
 * @param {DownloadEntry[]} [entries] newest first; kept as this one array object
 * @param {Map<string, Run>} [running] by slug
 */
export function createDownloadQueue(effects, entries = [], running = new Map()) {
  /** @type {string | null} the account whose history the list is */
  let owner = null;

  /** @param {AccountRecord | null | undefined} user */
  const idOf = (user) => {
    const id = user?.id;
    return id === undefined || id === null || id === '' ? null : String(id);
  };
  const accountId = () => idOf(effects.currentUser());

  // The list is written only under the account it was read for, and only while it is signed in.
  function writeHistory() {
    if (owner === null || accountId() !== owner) return;
    try {
      effects.storage.setItem(historyKey(owner), historyText(entries));
    } catch {
      // A full or refused storage keeps the change in memory only.
    }
  }
  const history = createThrottledWriter({ write: writeHistory, now: effects.now, setTimer: effects.setTimer, clearTimer: effects.clearTimer });
  const saveDownloadHistory = () => history.now();

  // A change that the user sees: saved now, drawn at the next frame.
  function changed() {
    saveDownloadHistory();
    effects.changed();
  }

  /**
   * @param {DownloadEntry} entry
   * @param {string} status
   * @param {string} detail
   */
  function set(entry, status, detail) {
    entry.status = status;
    entry.detail = detail;
  }

  /** @param {DownloadEntry} entry */
  const runOf = (entry) => {
    const run = running.get(entry.slug);
    return run && run.entry === entry ? run : undefined;
  };

  /**
   * @param {DownloadableGame} game
   * @param {ButtonLike | null | undefined} button
   * @param {boolean} [update]
   * @param {{ automatic?: boolean }} [options] automatic: queued by the automatic update check
   */
  async function enqueueDownload(game, button, update = false, { automatic = false } = {}) {
    if (!game?.slug || !button || button.disabled) return;
    if (effects.installedBySlug().has(game.slug) && !update) {
      button.textContent = 'Play';
      await effects.launchInstalledGame(game, button);
      return;
    }
    const existing = entries.find((entry) => entry.slug === game.slug && !isFinal(entry.status));
    if (existing) {
      if (update) {
        existing.forceUpdate = true;
        existing.version = firstText(game.version, game.build_version) ?? existing.version;
      }
      if (!automatic) delete existing.automaticUpdate;
      if (STOPPED_STATUSES.includes(existing.status)) resumeDownload(existing);
      return;
    }
    /** @type {DownloadEntry} */
    const entry = {
      slug: game.slug,
      title: firstText(game.title),
      version: firstText(game.version, game.build_version) ?? '1.0.0',
      status: 'Queued',
      detail: DETAILS.queued,
      priority: 0,
      downloaded: 0,
      total: 0,
      forceUpdate: update,
    };
    if (entry.title === undefined) delete entry.title;
    if (automatic) entry.automaticUpdate = true;
    entries.unshift(entry);
    if (entries.length > HISTORY_LIMIT) entries.length = HISTORY_LIMIT;
    changed();
    pumpDownloadQueue();
  }

  // The queued entry to start next: highest priority, then nearest the front (the newest).
  function nextCandidate() {
    /** @type {DownloadEntry | undefined} */
    let best;
    for (const entry of entries) {
      if (entry.status !== 'Queued' || running.has(entry.slug)) continue;
      if (!best || (entry.priority || 0) > (best.priority || 0)) best = entry;
    }
    return best;
  }

  // Runs of an account that signed out go on to their end, unseen: they never take a place of
  // the signed-in account's limit.
  function activeRuns() {
    let count = 0;
    for (const run of running.values()) if (run.owner === owner) count += 1;
    return count;
  }

  function pumpDownloadQueue() {
    const settings = effects.settings();
    if (!settings.downloadSettingsLoaded) return;
    const limit = concurrencyLimit(settings.values);
    while (activeRuns() < limit) {
      const entry = nextCandidate();
      if (!entry) return;
      const game = entry._game ?? effects.catalogueGames().find((record) => record.slug === entry.slug);
      if (!game) {
        set(entry, 'Interrupted', DETAILS.notInDiscover);
        changed();
        continue;
      }
      start(entry, game);
    }
  }

  /**
   * @param {DownloadEntry} entry
   * @param {DownloadableGame} game
   */
  function start(entry, game) {
    /** @type {Run} */
    const run = { entry, owner, done: Promise.resolve() };
    running.set(entry.slug, run);
    run.done = runDownload(entry, game, run).then(() => finish(run), (error) => {
      console.error('ULVARA download run:', error);
      return finish(run);
    });
    changed();
  }

  /** @param {Run} run */
  function finish(run) {
    const { entry } = run;
    if (running.get(entry.slug)?.entry === entry) running.delete(entry.slug);
    delete entry._game;
    changed();
    pumpDownloadQueue();
    effects.offerShutdownAfterDownloads();
    if (run.versionRefused) offerCurrentVersion(run);
  }

  /** Notices of a run started for an account that has since signed out are dropped. */
  /** @param {Run} run */
  const ownedByCurrent = (run) => run.owner === accountId();

  // The ticket names the version the run installs under: the service refuses one for a version
  // whose bytes it no longer serves.
  /**
   * @param {string} slug
   * @param {string} version
   */
  async function requestTicket(slug, version) {
    const reply = await effects.accountRequest(`/api/games/${encodeURIComponent(slug)}/download-ticket`, {
      method: 'POST', body: JSON.stringify({ version }),
    });
    return typeof reply?.ticket === 'string' ? reply.ticket : '';
  }

  // The version the page offered is no longer served: the catalogue read afresh offers the
  // current one, in every view that shows the game (and to the automatic update check). Read
  // once the run has ended, so that the next request for the game finds the entry at rest.
  /** @param {Run} run */
  function offerCurrentVersion(run) {
    if (!ownedByCurrent(run)) return;
    Promise.resolve(effects.reloadCatalogue()).catch((error) => console.error('ULVARA catalogue reload:', error));
  }

  /**
   * @param {DownloadEntry} entry
   * @param {DownloadableGame} game
   * @param {Run} run
   */
  async function runDownload(entry, game, run) {
    const version = firstText(game.version, game.build_version, entry.version) ?? '1.0.0';
    entry.version = version;
    set(entry, 'Downloading', DETAILS.connecting);
    let retriedAfresh = false;
    for (let attempt = 1; ; attempt += 1) {
      let ticket;
      try {
        ticket = await requestTicket(entry.slug, version);
      } catch (error) {
        run.versionRefused = isVersionRefusal(error);
        return failed(entry, failureText(error, DETAILS.unknownFailure), run, isPermanentRefusal(error));
      }
      if (entry._cancelRequested) {
        delete entry._cancelRequested;
        set(entry, 'Cancelled', DETAILS.cancelled);
        return undefined;
      }
      if (entry._pauseRequested) return failed(entry, NATIVE.paused, run);
      let record;
      entry._installing = true;
      try {
        record = await effects.invoke('install_game', { slug: entry.slug, title: firstText(game.title) ?? entry.slug, version, ticket });
      } catch (error) {
        const text = failureText(error, DETAILS.unknownFailure);
        if (isExpiredTicketText(text) && attempt < 3) {
          entry.detail = DETAILS.renewing;
          changed();
          continue;
        }
        // A version published since the ticket was issued: the next ticket request for this
        // version is refused too, in the service's own words, which the entry then shows.
        if (isVersionRefusedText(text) && attempt < 3) {
          entry.detail = DETAILS.connecting;
          changed();
          continue;
        }
        if (isRetriedOnceAfresh(text) && !retriedAfresh) {
          retriedAfresh = true;
          entry.detail = DETAILS.connecting;
          changed();
          continue;
        }
        run.versionRefused = isVersionRefusedText(text);
        return failed(entry, text, run, isPermanentNativeFailure(text));
      } finally {
        delete entry._installing;
      }
      if (!isInstalledRecord(record)) return failed(entry, DETAILS.noRecord, run);
      return succeeded(entry, record, version, run);
    }
  }

  /**
   * @param {DownloadEntry} entry
   * @param {InstalledGame} record
   * @param {string} version
   * @param {Run} run
   */
  function succeeded(entry, record, version, run) {
    effects.recordInstalledGame(record);
    delete entry._resumeAfterPause;
    delete entry._cancelRequested;
    const shownVersion = record.version || version;
    if (entry.forceUpdate) set(entry, 'Updated', `Updated to ${shownVersion} · ${record.installDir}`);
    else set(entry, 'Downloaded', `Installed · ${shownVersion} · ${record.installDir}`);
    entry.installDir = record.installDir;
    entry.downloaded = entry.total || entry.downloaded || 0;
    effects.downloadFinished();
    if (ownedByCurrent(run)) effects.notifyDownload('Download completed', `${label(entry)} is ready to play.`);
  }

  /**
   * @param {DownloadEntry} entry
   * @param {string} text
   * @param {Run} run
   * @param {boolean} [permanent] another try cannot mend it
   */
  function failed(entry, text, run, permanent = false) {
    const pauseAsked = entry._pauseRequested;
    delete entry._pauseRequested;
    // A cancel the user asked for ends as cancelled, whatever the run's last failure said.
    if (text === NATIVE.cancelled || entry._cancelRequested || entry.status === 'Cancelling') {
      delete entry._resumeAfterPause;
      delete entry._cancelRequested;
      set(entry, 'Cancelled', DETAILS.cancelled);
    } else if (entry._resumeAfterPause) {
      delete entry._resumeAfterPause;
      set(entry, 'Queued', DETAILS.resumingSaved);
    } else if (text === NATIVE.paused || pauseAsked) {
      set(entry, 'Paused', DETAILS.pausedReady);
    } else {
      const outcome = failureOutcome({ text, permanent, downloaded: entry.downloaded });
      set(entry, outcome.status, outcome.detail);
      if (ownedByCurrent(run)) effects.notifyDownload('Download failed', `${label(entry)}: ${text}`);
    }
  }

  /** @param {DownloadEntry} entry */
  async function pauseDownload(entry) {
    // A run still asking for its ticket has nothing on the native side to pause: it stops before
    // it gets there.
    if (runOf(entry) && !entry._installing) {
      entry._pauseRequested = true;
      set(entry, 'Paused', `Paused · ${formatBytes(entry.downloaded || 0)} downloaded`);
      changed();
      return;
    }
    try {
      await effects.invoke('pause_game_download', { slug: entry.slug });
    } catch (error) {
      entry.detail = failureText(error);
      effects.changed();
      return;
    }
    if (isFinal(entry.status)) return;  // the run ended while the pause was on its way
    set(entry, 'Paused', `Paused · ${formatBytes(entry.downloaded || 0)} downloaded`);
    changed();
  }

  /** @param {DownloadEntry} entry */
  function resumeDownload(entry) {
    if (runOf(entry)) {
      entry._resumeAfterPause = true;
      entry.detail = DETAILS.resumeQueued;
      changed();
      return;
    }
    set(entry, 'Queued', DETAILS.waitingSlot);
    changed();
    pumpDownloadQueue();
  }

  /** @param {DownloadEntry} entry */
  async function cancelDownload(entry) {
    entry._cancelRequested = true;
    try {
      await effects.invoke('cancel_game_download', { slug: entry.slug, version: entry.version || '1.0.0' });
    } catch (error) {
      entry.detail = failureText(error);
      changed();
      return;
    }
    // Whether a run still goes on is read after the answer: it may have ended meanwhile.
    if (!isFinal(entry.status)) {
      if (runOf(entry)) set(entry, 'Cancelling', DETAILS.cancelling);
      else set(entry, 'Cancelled', DETAILS.removed);
    }
    const installed = entry.status === 'Downloaded' || entry.status === 'Updated';
    if (entry.automaticUpdate && !installed) effects.skipUpdateVersion(entry.slug, entry.version);
    changed();
  }

  /**
   * @param {DownloadEntry} entry
   * @param {number} step +1 or -1
   */
  function changeDownloadPriority(entry, step) {
    entry.priority = Math.min(9, Math.max(0, (Number(entry.priority) || 0) + step));
    changed();
    pumpDownloadQueue();
  }

  function resumeInterruptedDownloads() {
    const catalogue = effects.catalogueGames();
    let requeued = false;
    for (const entry of entries) {
      if (entry.status !== 'Interrupted') continue;
      const game = catalogue.find((record) => record.slug === entry.slug);
      if (!game) continue;
      entry.version = firstText(game.version, game.build_version, entry.version) ?? '1.0.0';
      entry._game = game;
      set(entry, 'Queued', DETAILS.resumingInterrupted);
      requeued = true;
    }
    // Nothing re-queued, nothing written: an unreadable stored history stays until a real change.
    if (requeued) changed();
    pumpDownloadQueue();
  }

  function resumeAllDownloads() {
    for (const entry of entries.filter((candidate) => STOPPED_STATUSES.includes(candidate.status))) resumeDownload(entry);
  }

  /**
   * At sign-in: the account's stored history replaces the list. A run of this account that is
   * still going on keeps its own entry in the list, so its progress stays visible.
   * @param {AccountRecord | null} [user]
   */
  function loadDownloadHistory(user = effects.currentUser()) {
    entries.length = 0;
    owner = idOf(user);
    if (owner === null) return;
    /** @type {string | null} */
    let stored = null;
    try {
      stored = effects.storage.getItem(historyKey(owner));
    } catch {
      stored = null;
    }
    /** @type {Set<string>} */
    const seen = new Set();
    for (const entry of readHistory(stored)) {
      const run = running.get(entry.slug);
      const live = run && run.owner === owner && !seen.has(entry.slug) && !isFinal(entry.status) ? run.entry : null;
      seen.add(entry.slug);
      entries.push(live ?? entry);
    }
    effects.changed();
  }

  // Sign-out: the next account sees none of this list; runs already started go on.
  function forgetAccount() {
    entries.length = 0;
    owner = null;
    effects.changed();
  }

  /**
   * A `game-download-progress` event, for the run of its slug only; the history is saved at a
   * status change and otherwise at most once a second.
   * @param {unknown} payload
   */
  function handleProgress(payload) {
    if (!payload || typeof payload !== 'object') return;
    const event = /** @type {Record<string, unknown>} */ (payload);
    const run = typeof event.slug === 'string' ? running.get(event.slug) : undefined;
    if (!run) return;
    const before = run.entry.status;
    // A late "Downloading" does not undo a pause or cancel the user asked for.
    const asked = (before === 'Paused' || before === 'Cancelling') && event.status === 'Downloading';
    applyProgress(run.entry, asked ? { ...event, status: undefined } : event, effects.now());
    if (run.entry.status !== before) {
      history.now();
      effects.changed();
    } else {
      history.soon();
      effects.progressed();
    }
  }

  return {
    entries,
    running,
    enqueueDownload,
    pumpDownloadQueue,
    pauseDownload,
    resumeDownload,
    cancelDownload,
    changeDownloadPriority,
    resumeInterruptedDownloads,
    resumeAllDownloads,
    loadDownloadHistory,
    saveDownloadHistory,
    forgetAccount,
    handleProgress,
    activeRuns,
    owner: () => owner,
  };
}

/** @typedef {ReturnType<typeof createDownloadQueue>} DownloadQueue */

// ---- The page's queue, bound once at load (ui/downloads/page.js) ----

/** @type {DownloadEntry[]} */
export const downloadEntries = [];
/** @type {Map<string, Run>} */
export const runningDownloads = new Map();

/** @type {DownloadQueue | null} */
let pageQueue = null;

/** @param {QueueEffects} effects */
export function bindDownloadQueue(effects) {
  pageQueue = createDownloadQueue(effects, downloadEntries, runningDownloads);
  return pageQueue;
}

/**
 * Queues a game (the Download and Update buttons, the update check).
 * @param {DownloadableGame} game
 * @param {ButtonLike | null | undefined} button
 * @param {boolean} [update]
 * @param {{ automatic?: boolean }} [options]
 */
export async function enqueueDownload(game, button, update = false, options = {}) {
  await pageQueue?.enqueueDownload(game, button, update, options);
}

/** Called after each successful catalogue load. */
export function resumeInterruptedDownloads() {
  pageQueue?.resumeInterruptedDownloads();
}

