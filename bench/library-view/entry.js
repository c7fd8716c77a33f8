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

// A step timed as the user sees it: its script, up to the next painted frame, and until the list
// holds all its rows (some may be placed over later frames), with the longest frame until then.
// `work` is the frame's own share of `frame`: from its start to the task after it, without the
// wait for the frame to begin.
/** @param {() => void} step */
function framed(step) {
  const list = /** @type {HTMLElement} */ (document.getElementById('library-game-list'));
  return new Promise((done) => {
    const start = performance.now();
    // Asked for before the step, so that the frame's first callback and the first task after it
    // are these: the page's own callbacks count as the frame's work, and what the page queues for
    // after the frame is not counted in it.
    requestAnimationFrame((frameTime) => {
      // The frame begins: what follows up to the task after it is the frame's own work.
      const began = performance.now();
      setTimeout(() => shown(frameTime, began), 0);
    });
    step();
    const script = performance.now() - start;
    const shown = (/** @type {number} */ frameTime, /** @type {number} */ began) => {
      const frame = performance.now() - start;
      const work = performance.now() - began;
      // Frames are counted from the one that showed the step.
      let last = frameTime;
      let longest = 0;
      const rowCount = () => list.querySelectorAll(':scope > .library-game-row').length;
      let count = rowCount();
      let steady = 0;
      let placed = frame;
      // Settled: the row count held still over three frames after its last change.
      const watch = (/** @type {number} */ now) => {
        longest = Math.max(longest, now - last);
        last = now;
        const rows = rowCount();
        if (rows !== count) placed = performance.now() - start;
        steady = rows === count ? steady + 1 : 0;
        count = rows;
        if (steady < 3) requestAnimationFrame(watch);
        else done({ script, frame, work, settled: placed, longest });
      };
      requestAnimationFrame(watch);
    };
  });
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
  search(text, frames = false) {
    const input = document.getElementById('library-search');
    return (frames ? framed : timed)(() => {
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
  // Counted once the rows placed over the following frames are in.
  rows: () => new Promise((done) => setTimeout(() => done(document.querySelectorAll('.library-game-row').length), 500)),
  menus: () => document.querySelectorAll('.library-game-menu').length,
};
