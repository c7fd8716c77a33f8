// The downloads area wired to the page: the queue, the view, the shutdown offer, the settings
// card and the game updates over the page's bridge, account client, storage and clock.
// main.js calls the three steps in the load order.

/** @import { KeyValueStorage } from '../app/types.js' */
/** @import { RowAction } from './rows.js' */

import { bridge, invoke, accountRequest } from '../app/services.js';
import { session } from '../app/state.js';
import { showView, viewLoaders } from '../app/frame.js';
import { feed } from '../app/feed.js';
import { onSignOut } from '../app/account-scope.js';
import { tellUser, askConfirm } from '../app/modal.js';
import { notify } from '../app/notifications.js';
import { resetRuntimeStatus } from '../app/start.js';
import { installedBySlug, installedLoadFailure, recordInstalledGame, loadInstalledGames, playIsSettling } from '../store/installed.js';
import { catalogueGames, catalogueLoadFailure } from '../store/catalogue-state.js';
import { hasNewerVersion } from '../store/versions.js';
import { loadCatalogue } from '../store/catalogue.js';
import { libraryPrefs, saveLibraryPrefs } from '../library/prefs.js';
import { bindDownloadQueue, downloadEntries, runningDownloads } from './queue.js';
import { bindDownloadsView, renderDownloadsNow, notifyDownload, launchInstalledGame } from './view.js';
import { createShutdownOffer } from './shutdown.js';
import { createGameLauncher } from './launch.js';
import { bindGameUpdates, skipUpdateVersion } from './updates.js';
import { wireGameUpdateCard } from './update-settings.js';
import { downloadSettingsState, uiDownloadSettings, wireDownloadSettings, setDownloadSettingsNotice } from './settings-panel.js';
import { limitsInForce } from './settings.js';

// Local storage that never throws on access: a refused storage reads as empty.
/** @type {KeyValueStorage} */
const storage = {
  getItem(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  setItem(key, value) {
    window.localStorage.setItem(key, value);
  },
  removeItem(key) {
    window.localStorage.removeItem(key);
  },
};

const now = () => Date.now();

const shutdownOffer = createShutdownOffer({
  invoke,
  isWindowVisible: () => bridge.isWindowVisible(),
  confirm: (question) => askConfirm(question),
  notifyDownload,
  setNotice: setDownloadSettingsNotice,
  settings: () => uiDownloadSettings,
  entries: () => downloadEntries,
  // Every run on this PC, a signed-out account's too: the PC must not shut down under it.
  activeRuns: () => runningDownloads.size,
});

const queue = bindDownloadQueue({
  invoke,
  accountRequest,
  storage,
  now,
  setTimer: (run, ms) => window.setTimeout(run, ms),
  clearTimer: (timer) => window.clearTimeout(/** @type {number} */ (timer)),
  currentUser: () => session.currentUser,
  catalogueGames: () => catalogueGames,
  installedBySlug: () => installedBySlug,
  recordInstalledGame,
  settings: () => downloadSettingsState,
  changed: () => feed.publish('downloads'),
  progressed: () => feed.publish('download-progress'),
  notifyDownload,
  launchInstalledGame,
  downloadFinished: () => shutdownOffer.downloadFinished(),
  offerShutdownAfterDownloads: () => shutdownOffer.offerShutdownAfterDownloads(),
  skipUpdateVersion,
  reloadCatalogue: () => loadCatalogue(),
});

const launcher = createGameLauncher({
  invoke,
  installedBySlug: () => installedBySlug,
  playIsSettling,
  now,
  recordLastPlayed(slug, at) {
    libraryPrefs.lastPlayed ??= Object.create(null);
    /** @type {Record<string, number>} */ (libraryPrefs.lastPlayed)[slug] = at;
    saveLibraryPrefs();
  },
  loadInstalledGames,
  setRuntimeStatus(text) {
    const status = document.getElementById('runtime-status');
    if (!text) resetRuntimeStatus();
    else if (status) status.textContent = text;
  },
  notify: (title, body) => notify({ title, body, type: 'system' }),
});

/** @type {Record<RowAction, (entry: import('../app/types.js').DownloadEntry, button: HTMLButtonElement) => unknown>} */
const rowActions = {
  pause: (entry) => queue.pauseDownload(entry),
  resume: (entry) => queue.resumeDownload(entry),
  raise: (entry) => queue.changeDownloadPriority(entry, 1),
  lower: (entry) => queue.changeDownloadPriority(entry, -1),
  cancel: (entry) => queue.cancelDownload(entry),
  play: (entry, button) => launcher({ slug: entry.slug }, button),
};

bindDownloadsView({
  entries: () => downloadEntries,
  activeRuns: () => queue.activeRuns(),
  limits: () => limitsInForce(uiDownloadSettings),
  installedRecord: (slug) => installedBySlug.get(slug),
  installedListRead: () => installedLoadFailure === null,
  playIsSettling,
  act: (action, entry, button) => rowActions[action](entry, button),
  async notifyDownload(title, body) {
    notify({ title, body, type: 'download' });
    try {
      await bridge.sendDesktopNotification({ title: `ULVARA Launcher · ${title}`, body });
    } catch (error) {
      console.warn('ULVARA native notification:', error);
    }
  },
  launchInstalledGame: launcher,
});

feed.on('signed-in', (user) => queue.loadDownloadHistory(user));
onSignOut(() => queue.forgetAccount());
viewLoaders.register('downloads', renderDownloadsNow);

// Load order step 4: the game-update preferences, their card and the 60-second schedule.
export function wireGameUpdates() {
  const updates = bindGameUpdates({
    storage,
    now,
    currentUser: () => session.currentUser,
    catalogueGames: () => catalogueGames,
    catalogueFailure: () => catalogueLoadFailure,
    // The manual check checks itself: the load's own automatic tick would queue before it.
    reloadCatalogue: () => loadCatalogue({ updateTick: false }),
    installedBySlug: () => installedBySlug,
    hasNewerVersion,
    downloadEntries: () => downloadEntries,
    enqueueDownload: (game, button, update, options) => queue.enqueueDownload(game, button, update, options),
    newButton: () => document.createElement('button'),
    renderDownloads: () => feed.publish('downloads'),
    showView,
  });
  wireGameUpdateCard(updates, (message) => tellUser(message));
  window.setInterval(() => updates.runScheduledUpdateCheck(), 60_000);
}

// Load order step 7: the focus listener of the shutdown offer, the download settings and the
// progress listener.
export function wireDownloadSettingsAndProgress() {
  window.addEventListener('focus', () => { shutdownOffer.offerShutdownAfterDownloads(); });
  wireDownloadSettings({
    invoke,
    openDialog: (options) => bridge.openDialog(options),
    pumpDownloadQueue: () => queue.pumpDownloadQueue(),
  }).catch((error) => console.error('ULVARA download settings:', error));
  bridge.listen('game-download-progress', ({ payload }) => queue.handleProgress(payload))
    .catch((error) => console.error('ULVARA download progress listener:', error));
}

// Load order step 8: the Downloads view's own button.
export function wireDownloadsView() {
  document.getElementById('resume-all-downloads')?.addEventListener('click', () => queue.resumeAllDownloads());
  feed.publish('downloads');
}
