// Starting an installed game from any Play button: the launch, the last-played time and the
// sidebar's word that it started, and on a failure the installed list read again (every view
// showing the game follows it). A Play that has only just appeared starts nothing: a click on it
// was meant for the button before it.
//
//   const launchInstalledGame = createGameLauncher(effects);
//   await launchInstalledGame({ slug: 'star-run' }, button);

/** @import { DownloadableGame, InstalledGame, Invoke } from '../app/types.js' */

import { failureText } from './settings.js';

/**
 * @param {DownloadableGame} game
 * @param {InstalledGame | undefined} installed
 */
const gameTitle = (game, installed) =>
  (typeof game.title === 'string' && game.title) || installed?.name || /** @type {string} */ (game.slug);

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {() => Map<string, InstalledGame>} effects.installedBySlug
 * @param {(slug: string) => boolean} effects.playIsSettling the game's Play has only just appeared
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
    if (button?.disabled || effects.playIsSettling(game.slug)) return;
    if (button) {
      button.disabled = true;
      button.textContent = 'Launching…';
    }
    try {
      await effects.invoke('launch_game', { slug: game.slug });
      effects.recordLastPlayed(game.slug, effects.now());
      if (button) button.textContent = 'Play';
      // The native side starts the game and does not follow it, so this says it started, not that it runs.
      effects.setRuntimeStatus(`Started ${gameTitle(game, effects.installedBySlug().get(game.slug))}.`);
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
