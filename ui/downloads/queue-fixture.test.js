// (No tests of its own: shared by the queue and update tests.)
// A download queue over scripted effects for the node tests: the native install waits until
// the test answers it, tickets are counted, the clock and timers are the test's.

import { createDownloadQueue } from './queue.js';
import { historyKey } from './history.js';
import { memoryStorage } from '../../tests/ui/memory-storage.js';

export { memoryStorage };

export function deferred() {
  /** @type {(value: unknown) => void} */
  let resolve = () => {};
  /** @type {(reason: unknown) => void} */
  let reject = () => {};
  const promise = new Promise((ok, fail) => { resolve = ok; reject = fail; });
  return { promise, resolve, reject };
}

// Lets every pending promise callback run.
export const settle = () => new Promise((done) => setImmediate(done));

export const game = (slug, version = '1.0.0', title = slug.toUpperCase()) => ({ slug, title, version });
export const installedRecord = (slug, version = '1.0.0') => ({
  slug, name: slug, version, installDir: `/games/${slug}/${version}`, executablePath: `/games/${slug}/${version}/game.exe`,
});
export const button = () => ({ disabled: false, textContent: 'Download' });

export function setupQueue({ catalogue = [game('a'), game('b'), game('c')], user = { id: 7 }, settings = {}, downloadSettingsLoaded = true, stored } = {}) {
  const storage = memoryStorage(stored === undefined ? {} : { [historyKey(user?.id ?? 0)]: stored });
  const clock = { at: 1_000_000 };
  const timers = [];
  const calls = [];
  const installs = [];        // { args, answer: deferred }
  const tickets = [];         // the ticket requests: { path, options }
  const notices = [];
  const log = [];
  const scripted = { ticket: null, pause: null, cancel: null };
  const state = {
    user,
    catalogue,
    installed: new Map(),
    settings: { downloadSettingsLoaded, values: { maxConcurrentDownloads: 2, resourceSaverMode: false, ...settings } },
    skipped: [],
    launched: [],
  };

  const effects = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === 'install_game') {
        const answer = deferred();
        installs.push({ args, answer });
        return answer.promise;
      }
      if (cmd === 'pause_game_download' && scripted.pause) return scripted.pause(args);
      if (cmd === 'cancel_game_download' && scripted.cancel) return scripted.cancel(args);
      return null;
    },
    async accountRequest(path, options) {
      tickets.push({ path, options });
      if (scripted.ticket) return scripted.ticket(path);
      return { ticket: `ticket-${tickets.length}` };
    },
    storage,
    now: () => clock.at,
    setTimer(run, ms) {
      const timer = { run, at: clock.at + ms, done: false };
      timers.push(timer);
      return timer;
    },
    clearTimer(timer) { timer.done = true; },
    currentUser: () => state.user,
    catalogueGames: () => state.catalogue,
    installedBySlug: () => state.installed,
    recordInstalledGame: (record) => state.installed.set(record.slug, record),
    settings: () => state.settings,
    changed: () => log.push('render'),
    progressed: () => log.push('progress'),
    notifyDownload: (title, body) => notices.push(`${title}: ${body}`),
    async launchInstalledGame(g, b) { state.launched.push([g.slug, b.textContent]); },
    downloadFinished: () => log.push('finished'),
    offerShutdownAfterDownloads: () => log.push('offer'),
    skipUpdateVersion: (slug, version) => state.skipped.push([slug, version]),
    reloadCatalogue: () => log.push('reload'),
  };

  const queue = createDownloadQueue(effects);
  if (user) queue.loadDownloadHistory(user);

  return {
    queue,
    effects,
    storage,
    clock,
    calls,
    installs,
    tickets,
    notices,
    log,
    scripted,
    state,
    entry: (slug) => queue.entries.find((e) => e.slug === slug),
    statuses: () => queue.entries.map((e) => `${e.slug}:${e.status}`),
    stored: (id = user?.id) => JSON.parse(storage.getItem(historyKey(id)) ?? 'null'),
    commands: () => calls.map((call) => call.cmd),
    // Advances the clock and runs the timers that fall due.
    tick(ms) {
      clock.at += ms;
      for (const timer of timers) {
        if (!timer.done && timer.at <= clock.at) {
          timer.done = true;
          timer.run();
        }
      }
    },
    // The last install_game call for a slug.
    install: (slug) => [...installs].reverse().find((call) => call.args.slug === slug),
  };
}
