// The page's one list of catalogue records, as the service last published them to the signed-in
// account. Whoever changes it publishes "catalogue"; every view that shows a game follows it.
//
//   replaceCatalogue(catalogueFromReply(reply));
//   markOwned(['star-run']);           // after a checkout

import { feed } from '../app/feed.js';
import { gameSlug } from './catalogue-rules.js';

/** @import { CatalogueGame } from '../app/types.js' */

/** @type {CatalogueGame[]} */
export let catalogueGames = [];
// False until the signed-in account's first catalogue arrived: the views keep their loading note.
export let catalogueLoaded = false;

/** @param {CatalogueGame[]} games */
export function replaceCatalogue(games) {
  catalogueGames = games;
  catalogueLoaded = true;
  feed.publish('catalogue');
}

feed.on('signed-out', () => {
  catalogueGames = [];
  catalogueLoaded = false;
});

/** @param {string[]} slugs */
export function markOwned(slugs) {
  for (const game of catalogueGames) {
    if (slugs.includes(gameSlug(game))) game.owned = true;
  }
  feed.publish('catalogue');
}
