// The game the game page shows. Any row may open it; the page follows "selected-game".
//
//   openGameDetail(record);      // select it and show the page

import { feed } from '../app/feed.js';
import { showView } from '../app/frame.js';

/** @import { CatalogueGame } from '../app/types.js' */

/** @type {CatalogueGame | null} */
export let selectedGame = null;

/** @param {CatalogueGame | null} record */
function selectGame(record) {
  selectedGame = record;
  feed.publish('selected-game');
}

/** @param {CatalogueGame} record */
export function openGameDetail(record) {
  selectGame(record);
  showView('game-detail');
}

feed.on('signed-out', () => { selectedGame = null; });
