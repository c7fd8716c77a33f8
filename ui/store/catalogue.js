// Discover: the catalogue as the service publishes it to the signed-in account, one row per
// game with its action button, filtered by the top-bar search. Loading it also refreshes what
// the store depends on: the account cart, the installed games, the interrupted downloads and
// one tick of the game updates. The view follows the catalogue, the cart and the installed games.
//
//   await loadCatalogue();          // when Discover is shown; answers why it failed, or null
//   followCatalogue();              // once at load

import { feed } from '../app/feed.js';
import { accountIdOf } from '../app/account-scope.js';
import { emptyNote, placeChildrenOverFrames } from '../app/dom.js';
import { installedLoadFailure, loadInstalledGames } from './installed.js';
import { CATALOGUE_TEXTS, catalogueFromReply, filterCatalogue, gameSlug, noRowsText } from './catalogue-rules.js';
import { storeEffects } from './effects.js';
import { messageOf } from '../app/errors.js';
import { dropOwnedFromCart, loadAccountCart } from './cart.js';
import { catalogueGames, catalogueLoaded, noteCatalogueLoad, replaceCatalogue } from './catalogue-state.js';
import { buildCatalogueRow, refreshGameActions } from './rows.js';
import { resumeInterruptedDownloads } from '../downloads/queue.js';
import { runScheduledUpdateCheck } from '../downloads/updates.js';

/** @import { CatalogueGame } from '../app/types.js' */

const searchField = () => /** @type {HTMLInputElement | null} */ (document.getElementById('global-game-search'));

/**
 * Loads the catalogue, and with it the cart and the installed games. Answers why the catalogue
 * or the installed games could not be read, or null when both were (or the account changed).
 * @param {{ updateTick?: boolean }} [how] updateTick: false when the manual update check loads,
 *   which then checks itself
 * @returns {Promise<string | null>}
 */
export async function loadCatalogue({ updateTick = true } = {}) {
  const list = document.getElementById('discover-games');
  const account = accountIdOf(storeEffects.session.currentUser);
  if (!list || account === null) return null;
  list.replaceChildren(emptyNote(CATALOGUE_TEXTS.loading));
  // A reply that arrives after another account signed in belongs to nobody on this page.
  const stillSignedIn = () => accountIdOf(storeEffects.session.currentUser) === account;
  try {
    const reply = await storeEffects.accountRequest('/api/discover');
    if (!stillSignedIn()) return null;
    const games = catalogueFromReply(reply);
    await loadAccountCart();
    if (!stillSignedIn()) return null;
    replaceCatalogue(games);
    dropOwnedFromCart(games.filter((game) => game.owned === true).map(gameSlug));
    await loadInstalledGames();
    if (!stillSignedIn()) return null;
    noteCatalogueLoad(null);
    renderCatalogue();
    resumeInterruptedDownloads();
    if (updateTick) runScheduledUpdateCheck();
    return installedLoadFailure ?? null;
  } catch (error) {
    if (!stillSignedIn()) return null;
    const failure = messageOf(error, CATALOGUE_TEXTS.loadFailed);
    noteCatalogueLoad(failure);
    list.replaceChildren(emptyNote(failure));
    return failure;
  }
}

/** @param {{ typed?: boolean }} [how] a keystroke's redraw places a long list over frames */
export function renderCatalogue({ typed = false } = {}) {
  const list = document.getElementById('discover-games');
  if (!list || !catalogueLoaded) return;
  const shown = filterCatalogue(catalogueGames, searchField()?.value ?? '');
  if (shown.length === 0) {
    list.replaceChildren(emptyNote(noRowsText(catalogueGames)));
    return;
  }
  // A keystroke changes no game's state: only the rows it brings back may show an old action.
  const refresh = typed ? (/** @type {Element[]} */ added) => { for (const row of added) refreshGameActions(row); } : () => refreshGameActions(list);
  placeChildrenOverFrames(list, shown.map(listedRow), typed ? ROWS_PER_FRAME : Infinity, refresh);
}

// More than a tall window shows: after a keystroke the rows beyond come in over the following
// frames, so one that brings back the whole catalogue is drawn as quickly as one that narrows it.
const ROWS_PER_FRAME = 40;

/** @type {WeakMap<CatalogueGame, HTMLElement>} */
const builtRows = new WeakMap();

// A record keeps its row while it is the same record: a keystroke moves rows instead of
// building a thousand of them again, and a change of the game's state updates its button.
/** @param {CatalogueGame} record */
function listedRow(record) {
  let row = builtRows.get(record);
  if (!row) {
    row = buildCatalogueRow(record);
    builtRows.set(record, row);
  }
  return row;
}

/** Sign-out: the next account sees none of this account's catalogue, nor its search. */
export function forgetCatalogue() {
  const search = searchField();
  if (search) search.value = '';
  document.getElementById('discover-games')?.replaceChildren(emptyNote(CATALOGUE_TEXTS.loading));
}

export function followCatalogue() {
  feed.follow(['catalogue', 'cart', 'installed'], renderCatalogue);
}
