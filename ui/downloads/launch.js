// Starting an installed game from any Play button: the launch, the last-played time and the
// sidebar's word that it started, and on a failure the installed list read again (every view
// showing the game follows it). A failure is told once: beside the button when its view has a
// place for it, else in the sidebar, and always in the notification centre. A Play that has
// only just appeared starts nothing: a click on it was meant for the button before it.
//
//   const launchInstalledGame = createGameLauncher(effects);
//   await launchInstalledGame({ slug: 'star-run' }, button, (text) => note.textContent = text);

/** @import { DownloadableGame, InstalledGame, Invoke } from '../app/types.js' */

import { failureText } from '../app/errors.js';

/**
 * @param {DownloadableGame} game
 * @param {InstalledGame | undefined} installed
 */
const gameTitle = (game, installed) =>
  (typeof game.title === 'string' && game.title) || installed?.name || /** @type {string} */ (game.slug);

// The native side's failure to start the program ("Could not start {name}: {reason}") names the
// game and says what failed on its own; the other failures are told after "Could not launch: ".
const START_FAILURE = 'Could not start ';

/**
 * What a failed launch tells: its line (beside the button, or in the sidebar) and its notice.
 * @param {string} title the game's title
 * @param {string} text the failure's text
 */
export function launchFailure(title, text) {
  const reason = text || 'unknown error';
  const named = reason.startsWith(START_FAILURE);
  return {
    line: named ? reason : `Could not launch: ${reason}`,
    notice: { title: 'Launch failed', body: named ? reason : `${title}: ${reason}` },
  };
}

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {() => Map<string, InstalledGame>} effects.installedBySlug
 * @param {(slug: string) => boolean} effects.playIsSettling the game's Play has only just appeared
 * @param {() => number} effects.now
 * @param {(slug: string, at: number) => void} effects.recordLastPlayed
 * @param {() => Promise<void>} effects.loadInstalledGames
 * @param {(text: string) => void} effects.setRuntimeStatus the sidebar's status line; "" puts back its resting text
 * @param {(title: string, body: string) => void} effects.notify a notice in the notification centre
 */
export function createGameLauncher(effects) {
  /**
   * @param {DownloadableGame} game
   * @param {{ disabled: boolean, textContent: string | null } | null} [button]
   * @param {((text: string) => void) | null} [tell] the place beside the button: a failure's line, "" at a new try
   */
  return async function launchInstalledGame(game, button = null, tell = null) {
    if (!game?.slug || !effects.installedBySlug().has(game.slug)) return;
    if (button?.disabled || effects.playIsSettling(game.slug)) return;
    const title = gameTitle(game, effects.installedBySlug().get(game.slug));
    if (button) {
      button.disabled = true;
      button.textContent = 'Launching…';
    }
    tell?.('');
    try {
      await effects.invoke('launch_game', { slug: game.slug });
      effects.recordLastPlayed(game.slug, effects.now());
      if (button) button.textContent = 'Play';
      // The native side starts the game and does not follow it, so this says it started, not that it runs.
      effects.setRuntimeStatus(`Started ${title}.`);
    } catch (error) {
      if (button) {
        button.disabled = false;
        button.textContent = 'Download again';
      }
      await effects.loadInstalledGames();
      const { line, notice } = launchFailure(title, failureText(error));
      // Told beside the button, the failure leaves the sidebar to its resting line.
      if (tell) tell(line);
      effects.setRuntimeStatus(tell ? '' : line);
      effects.notify(notice.title, notice.body);
    } finally {
      if (button) button.disabled = false;
    }
  };
}
