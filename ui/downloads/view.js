// Stub until the downloads view lands on main: launches and records the last-played time.

import { invoke } from '../app/services.js';
import { libraryPrefs, saveLibraryPrefs } from '../library/prefs.js';

/**
 * @param {{ slug: string }} game
 * @param {HTMLButtonElement} [button]
 */
export async function launchInstalledGame(game, button) {
  void button;
  try {
    await invoke('launch_game', { slug: game.slug });
    libraryPrefs.lastPlayed[game.slug] = Date.now();
    saveLibraryPrefs();
  } catch (error) {
    console.warn('ULVARA launch:', error);
  }
}
