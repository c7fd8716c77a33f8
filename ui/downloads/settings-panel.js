// The Settings card "DOWNLOADS & LIBRARY": the page's copy of the native download settings,
// read once at load and replaced by the answer of each save, and the card's controls.
//
//   await wireDownloadSettings({ invoke, openDialog, pumpDownloadQueue });   // once at load

/** @import { DownloadSettings, Invoke } from '../app/types.js' */

import { createSettingsSaver, createSettingsState, limitsInForce } from './settings.js';
import { failureText } from '../app/errors.js';

/** The page's copy of the settings and whether the first load has answered (the queue waits for it). */
export const downloadSettingsState = createSettingsState();
/** @type {DownloadSettings} */
export const uiDownloadSettings = downloadSettingsState.values;

export const SETTINGS_TEXTS = Object.freeze({
  defaultFolder: 'Default ULVARA games folder',
  saved: 'Download preferences saved.',
  notSaved: 'Could not save download preferences.',
  shutdownCancelled: 'Scheduled PC shutdown cancelled.',
  pickerTitle: 'Choose game installation folder',
});

/** @param {string} id */
const byId = (id) => /** @type {HTMLInputElement | HTMLSelectElement | null} */ (document.getElementById(id));

/** @param {string} text */
export function setDownloadSettingsNotice(text) {
  const notice = document.getElementById('download-settings-notice');
  if (notice) notice.textContent = text;
}

function showInstallDirectory() {
  const field = byId('install-directory');
  if (field) field.value = uiDownloadSettings.installDirectory || SETTINGS_TEXTS.defaultFolder;
}

// The two limits as they are in force: under the resource saver its own, which its switch sets,
// and the lists wait with the chosen values until it is off again.
function showLimits() {
  const s = uiDownloadSettings;
  const inForce = limitsInForce(s);
  /** @type {Array<[string, string]>} */
  const lists = [
    ['max-concurrent-downloads', String(inForce.downloads)],
    ['download-speed-limit', String(inForce.speedMbps ?? 0)],
  ];
  for (const [id, value] of lists) {
    const list = byId(id);
    if (!list) continue;
    // A stored value that no option offers leaves the list without a selection.
    list.value = value;
    list.disabled = inForce.saver;
  }
}

// The controls show the copy; a control missing from the page is passed over.
function fillControls() {
  const s = uiDownloadSettings;
  showInstallDirectory();
  showLimits();
  const delay = byId('shutdown-delay-minutes');
  if (delay) delay.value = String(s.shutdownDelayMinutes || 5);
  /** @type {Array<[string, boolean]>} */
  const toggles = [
    ['preallocate-download-space', s.preallocateSpace !== false],
    ['resource-saver-mode', s.resourceSaverMode === true],
    ['shutdown-after-downloads', s.shutdownAfterDownloads === true],
  ];
  for (const [id, on] of toggles) {
    const box = /** @type {HTMLInputElement | null} */ (byId(id));
    if (box) box.checked = on;
  }
}

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {(options: { directory: boolean, multiple: boolean, title: string }) => Promise<unknown>} effects.openDialog
 * @param {() => void} effects.pumpDownloadQueue
 */
export async function wireDownloadSettings({ invoke, openDialog, pumpDownloadQueue }) {
  const saver = createSettingsSaver({ invoke, state: downloadSettingsState });

  /** @param {Partial<DownloadSettings>} change */
  async function saveDownloadSettings(change) {
    const outcome = await saver.save(change);
    if (outcome.ok) {
      setDownloadSettingsNotice(SETTINGS_TEXTS.saved);
      showLimits();
      pumpDownloadQueue();
    } else {
      setDownloadSettingsNotice(outcome.text || SETTINGS_TEXTS.notSaved);
    }
  }

  /**
   * @param {string} id
   * @param {(control: HTMLInputElement) => Partial<DownloadSettings>} change
   */
  const onChange = (id, change) =>
    byId(id)?.addEventListener('change', (event) => saveDownloadSettings(change(/** @type {HTMLInputElement} */ (event.currentTarget))));
  onChange('max-concurrent-downloads', (list) => ({ maxConcurrentDownloads: Number(list.value) }));
  onChange('download-speed-limit', (list) => ({ maxDownloadMbps: Number(list.value) || null }));
  onChange('preallocate-download-space', (box) => ({ preallocateSpace: box.checked }));
  onChange('resource-saver-mode', (box) => ({ resourceSaverMode: box.checked }));
  onChange('shutdown-after-downloads', (box) => ({ shutdownAfterDownloads: box.checked }));
  onChange('shutdown-delay-minutes', (list) => ({ shutdownDelayMinutes: Number(list.value) }));

  document.getElementById('choose-install-directory')?.addEventListener('click', async () => {
    let folder;
    try {
      folder = await openDialog({ directory: true, multiple: false, title: SETTINGS_TEXTS.pickerTitle });
    } catch (error) {
      setDownloadSettingsNotice(failureText(error));
      return;
    }
    if (typeof folder === 'string' && folder !== '') await saveDownloadSettings({ installDirectory: folder });
    showInstallDirectory();
  });

  document.getElementById('reset-install-directory')?.addEventListener('click', async () => {
    await saveDownloadSettings({ installDirectory: null });
    const field = byId('install-directory');
    if (field) field.value = SETTINGS_TEXTS.defaultFolder;
  });

  document.getElementById('cancel-pc-shutdown')?.addEventListener('click', async () => {
    try {
      await invoke('cancel_pc_shutdown');
      setDownloadSettingsNotice(SETTINGS_TEXTS.shutdownCancelled);
    } catch (error) {
      setDownloadSettingsNotice(failureText(error));
    }
  });

  // Once at load, before sign-in: the queue starts nothing until this has answered or failed.
  async function fetchDownloadSettings() {
    const loaded = await saver.load();
    if (loaded.ok) fillControls();
    else console.error('ULVARA download settings:', loaded.error);
    pumpDownloadQueue();
  }

  await fetchDownloadSettings();
}
