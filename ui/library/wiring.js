// The library's part of the page's load order: its preferences, its controls, the changes its
// view follows, its view loader, what sign-out forgets, and the install listener of the kept
// library information.

import { viewLoaders } from '../app/frame.js';
import { onSignOut } from '../app/account-scope.js';
import { loadInstalledGames } from '../store/installed.js';
import { bindLibraryPrefs } from './prefs.js';
import { drawLibraryNow, followLibrary, wireLibraryControls, clearLibraryView } from './view.js';
import { forgetLibraryInfoOnInstall } from './menu.js';

export function wireLibrary() {
  let storage = null;
  try {
    storage = window.localStorage;
  } catch {
    // Storage refused: the preferences live in memory only.
  }
  bindLibraryPrefs(storage);
  wireLibraryControls();
  followLibrary();
  viewLoaders.register('library', async () => {
    await loadInstalledGames();
    drawLibraryNow();
  });
  onSignOut(clearLibraryView);
  void forgetLibraryInfoOnInstall();
}
