// The Settings card "GAME UPDATES": its toggles, the daily time and the manual check.

/** @import { GameUpdates } from './updates.js' */

/**
 * @param {GameUpdates} updates
 * @param {(message: string) => Promise<void>} tellUser the launcher's own modal message
 */
export function wireGameUpdateCard(updates, tellUser) {
  const { prefs } = updates;
  const auto = /** @type {HTMLInputElement | null} */ (document.getElementById('auto-install-game-updates'));
  const scheduled = /** @type {HTMLInputElement | null} */ (document.getElementById('schedule-game-updates'));
  const time = /** @type {HTMLSelectElement | null} */ (document.getElementById('schedule-game-updates-time'));
  if (auto) {
    auto.checked = prefs.autoInstall === true;
    auto.addEventListener('change', () => updates.saveGameUpdatePrefs({ autoInstall: auto.checked }));
  }
  if (scheduled) {
    scheduled.checked = prefs.scheduled === true;
    scheduled.addEventListener('change', () => updates.saveGameUpdatePrefs({ scheduled: scheduled.checked }));
  }
  if (time) {
    if (typeof prefs.time === 'string' && prefs.time !== '') time.value = prefs.time;
    time.addEventListener('change', () => updates.saveGameUpdatePrefs({ time: time.value }));
  }
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById('check-game-updates-now'));
  button?.addEventListener('click', async () => {
    button.disabled = true;
    try {
      await tellUser(await updates.checkGameUpdatesNow());
    } catch (error) {
      console.error('ULVARA game updates:', error);
    } finally {
      button.disabled = false;
    }
  });
}
