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
// How the last load for this account ended: undefined before any, null when it loaded, else the
// text of its failure (the update check must not call games up to date it could not compare).
/** @type {string | null | undefined} */
export let catalogueLoadFailure;

/** @param {string | null} failure */
export function noteCatalogueLoad(failure) {
  catalogueLoadFailure = failure;
}

/** @param {CatalogueGame[]} games */
export function replaceCatalogue(games) {
  catalogueGames = games;
  catalogueLoaded = true;
  feed.publish('catalogue');
}

feed.on('signed-out', () => {
  catalogueGames = [];
  catalogueLoaded = false;
  catalogueLoadFailure = undefined;
});

/** @param {string[]} slugs */
export function markOwned(slugs) {
  for (const game of catalogueGames) {
    if (slugs.includes(gameSlug(game))) game.owned = true;
  }
  feed.publish('catalogue');
}
