// Starting an installed game from any Play button: the launch, the last-played time, and on a
// failure the installed list read again (every view showing the game follows it).
//
//   const launchInstalledGame = createGameLauncher(effects);
//   await launchInstalledGame({ slug: 'star-run' }, button);

/** @import { DownloadableGame, InstalledGame, Invoke } from '../app/types.js' */

import { failureText } from './settings.js';

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {() => Map<string, InstalledGame>} effects.installedBySlug
 * @param {() => number} effects.now
 * @param {(slug: string, at: number) => void} effects.recordLastPlayed
 * @param {() => Promise<void>} effects.loadInstalledGames
 * @param {(text: string) => void} effects.setRuntimeStatus
 */
export function createGameLauncher(effects) {
  /**
   * @param {DownloadableGame} game
   * @param {{ disabled: boolean, textContent: string | null } | null} [button]
   */
  return async function launchInstalledGame(game, button = null) {
    if (!game?.slug || !effects.installedBySlug().has(game.slug)) return;
    if (button?.disabled) return;
    if (button) {
      button.disabled = true;
      button.textContent = 'Launching…';
    }
    try {
      await effects.invoke('launch_game', { slug: game.slug });
      effects.recordLastPlayed(game.slug, effects.now());
      if (button) button.textContent = 'Play';
    } catch (error) {
      if (button) {
        button.disabled = false;
        button.textContent = 'Download again';
      }
      await effects.loadInstalledGames();
      effects.setRuntimeStatus(`Could not launch: ${failureText(error) || 'unknown error'}`);
    } finally {
      if (button) button.disabled = false;
    }
  };
}
