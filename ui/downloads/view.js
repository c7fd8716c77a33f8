// Stand-in until the downloads view lands: the Play buttons start the game and record when it
// was last played.

import { invoke } from '../app/services.js';
import { libraryPrefs, saveLibraryPrefs } from '../library/prefs.js';

/**
 * Starts an installed game.
 * @param {{ [key: string]: unknown }} game anything with a slug
 * @param {HTMLButtonElement} [button]
 * @returns {Promise<void>}
 */
export async function launchInstalledGame(game, button) {
  void button;
  const slug = String(game.slug);
  try {
    await invoke('launch_game', { slug });
    libraryPrefs.lastPlayed[slug] = Date.now();
    saveLibraryPrefs();
  } catch (error) {
    console.warn('ULVARA launch:', error);
  }
}
