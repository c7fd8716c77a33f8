// The benchmark page's script: the library's own modules over 500 owned games (catalogue.js),
// 200 of them installed, timed in the page.

import { catalogueGames } from '../../ui/store/catalogue-state.js';
import { bindInstalledGames, loadInstalledGames } from '../../ui/store/installed.js';
import { bindLibraryPrefs } from '../../ui/library/prefs.js';
import { renderLibrary, wireLibraryControls } from '../../ui/library/view.js';

const ROOT = '/home/player/.local/share/com.ulvara.launcher/games';

const layout = () => document.body.getBoundingClientRect().height;

/** @param {() => void} step */
function timed(step) {
  const start = performance.now();
  step();
  const script = performance.now() - start;
  layout();
  return { script, withLayout: performance.now() - start };
}

window.libraryBench = {
  async setup() {
    const installed = catalogueGames.slice(0, 200).map((game, i) => ({
      slug: game.slug, name: game.title, version: i % 3 === 0 ? '1.0.0' : game.version,
      installDir: `${ROOT}/${game.slug}/1.0.0`, executablePath: `${ROOT}/${game.slug}/1.0.0/game.exe`,
    }));
    bindInstalledGames(async () => installed);
    await loadInstalledGames();
    localStorage.clear();
    bindLibraryPrefs(localStorage);
    wireLibraryControls();
    const view = document.getElementById('library');
    view.hidden = false;
    view.classList.add('active');
  },
  render: () => timed(renderLibrary),
  // One keystroke in the search box, and one change of the status filter, as the user makes them.
  search(text) {
    const input = document.getElementById('library-search');
    return timed(() => {
      input.value = text;
      input.dispatchEvent(new Event('input'));
    });
  },
  status(value) {
    const select = document.getElementById('library-filter');
    return timed(() => {
      select.value = value;
      select.dispatchEvent(new Event('change'));
    });
  },
  rows: () => document.querySelectorAll('.library-game-row').length,
  menus: () => document.querySelectorAll('.library-game-menu').length,
};
