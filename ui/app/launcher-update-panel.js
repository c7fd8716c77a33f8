// The launcher-updates panel of Settings: its two switches, the "Check for updates ↻" button
// and the status lines, over the shell's self-updater.

import { bridge, reportFrontendError } from './services.js';
import { askConfirm } from './modal.js';
import { formatBytes } from './bytes.js';
import { createLauncherUpdates, switchIsOn, AUTO_CHECK_KEY, CONFIRM_KEY } from './launcher-update.js';

/** @param {{ status?: string, detail?: string }} texts */
function showUpdateTexts({ status, detail }) {
  const statusLine = document.getElementById('update-status');
  const detailLine = document.getElementById('update-detail');
  if (status !== undefined && statusLine) statusLine.textContent = status;
  if (detail !== undefined && detailLine) detailLine.textContent = detail;
}

export const launcherUpdates = createLauncherUpdates({
  updater: { check: bridge.checkForUpdate, downloadAndInstall: bridge.downloadAndInstallUpdate },
  confirm: (message) => askConfirm(message, { title: 'Launcher update', confirmLabel: 'Install' }),
  storage: window.localStorage,
  show: showUpdateTexts,
  reportError: reportFrontendError,
  logError: (...parts) => console.error(...parts),
  formatBytes,
});

export const runAppUpdateCheck = launcherUpdates.runAppUpdateCheck;

// Load order step 3.
export function wireLauncherUpdates() {
  for (const [id, key] of [['auto-check-updates', AUTO_CHECK_KEY], ['confirm-updates', CONFIRM_KEY]]) {
    const box = /** @type {HTMLInputElement | null} */ (document.getElementById(id));
    if (!box) continue;
    box.checked = switchIsOn(window.localStorage, key);
    box.addEventListener('change', () => {
      try {
        window.localStorage.setItem(key, box.checked ? 'true' : 'false');
      } catch (error) {
        console.warn('ULVARA settings storage:', error);
      }
    });
  }
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById('check-updates-button'));
  button?.addEventListener('click', async () => {
    button.disabled = true;
    try {
      await runAppUpdateCheck();
    } finally {
      button.disabled = false;
    }
  });
}

// Load order step 9: read once at load; only the text "false" turns it off.
export function startUpdateCheckIfWanted() {
  if (switchIsOn(window.localStorage, AUTO_CHECK_KEY)) runAppUpdateCheck({ atStart: true });
}
