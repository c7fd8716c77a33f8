// The offer to shut the computer down once every download has finished: due after a
// successful run, made when the window is visible and nothing is left to download, at most one
// confirmation at a time.
//
//   const offer = createShutdownOffer(effects);
//   offer.downloadFinished();   // a run installed a game
//   await offer.offerShutdownAfterDownloads();   // at every run's end and window focus

/** @import { DownloadEntry, DownloadSettings, Invoke } from '../app/types.js' */

import { shutdownDelay } from './settings.js';
import { failureText } from '../app/errors.js';

export const SHUTDOWN_TEXTS = Object.freeze({
  dueTitle: 'Downloads complete',
  dueBody: 'Open ULVARA Launcher to confirm the scheduled PC shutdown.',
  question: (/** @type {number} */ delay) =>
    `All ULVARA downloads are finished. Schedule this computer to shut down in ${delay} minute(s)? Save any other work first.`,
  scheduledNotice: (/** @type {number} */ delay) => `Shutdown scheduled in ${delay} minute(s). Use Cancel scheduled shutdown to stop it.`,
  scheduledTitle: 'Shutdown scheduled',
  scheduledBody: (/** @type {number} */ delay) => `This computer will shut down in ${delay} minute(s).`,
  failed: 'Could not schedule shutdown: ',
});

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {() => Promise<boolean>} effects.isWindowVisible
 * @param {(question: string) => Promise<boolean>} effects.confirm
 * @param {(title: string, body: string) => unknown} effects.notifyDownload
 * @param {(text: string) => void} effects.setNotice the download settings' notice line
 * @param {() => Partial<DownloadSettings>} effects.settings
 * @param {() => DownloadEntry[]} effects.entries
 * @param {() => number} effects.activeRuns
 */
export function createShutdownOffer(effects) {
  let shutdownPromptOpen = false;
  let downloadFinishedSincePrompt = false;

  function due() {
    if (shutdownPromptOpen || !downloadFinishedSincePrompt || effects.settings().shutdownAfterDownloads !== true) return false;
    if (effects.activeRuns() > 0) return false;
    const statuses = effects.entries().map((entry) => entry.status);
    if (statuses.some((status) => ['Queued', 'Downloading', 'Paused'].includes(status))) return false;
    return statuses.some((status) => status === 'Downloaded' || status === 'Updated');
  }

  async function offerShutdownAfterDownloads() {
    if (!due()) return;
    let visible;
    try {
      visible = await effects.isWindowVisible();
    } catch {
      return;  // asked again at the next run's end or focus
    }
    if (!due()) return;
    if (!visible) {
      await effects.notifyDownload(SHUTDOWN_TEXTS.dueTitle, SHUTDOWN_TEXTS.dueBody);
      return;
    }
    shutdownPromptOpen = true;
    downloadFinishedSincePrompt = false;
    try {
      const delay = shutdownDelay(effects.settings());
      if (!(await effects.confirm(SHUTDOWN_TEXTS.question(delay)))) return;
      try {
        await effects.invoke('schedule_pc_shutdown', { delayMinutes: delay });
      } catch (error) {
        effects.setNotice(`${SHUTDOWN_TEXTS.failed}${failureText(error)}`);
        return;
      }
      effects.setNotice(SHUTDOWN_TEXTS.scheduledNotice(delay));
      await effects.notifyDownload(SHUTDOWN_TEXTS.scheduledTitle, SHUTDOWN_TEXTS.scheduledBody(delay));
    } finally {
      shutdownPromptOpen = false;
    }
  }

  return {
    offerShutdownAfterDownloads,
    downloadFinished() { downloadFinishedSincePrompt = true; },
    state: () => ({ shutdownPromptOpen, downloadFinishedSincePrompt }),
  };
}
