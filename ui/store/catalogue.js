// Discover: the catalogue as the service publishes it to the signed-in account, one row per
// game with its action button, filtered by the top-bar search. Loading it also refreshes what
// the store depends on: the account cart, the installed games, the library, the interrupted
// downloads and one tick of the game updates. `catalogueGames` is the page's one list of
// catalogue records.
//
//   await loadCatalogue();          // when Discover is shown
//   renderCatalogue();              // after the cart, ownership or the installed games changed

import { emptyNote, element } from '../app/dom.js';
import { installedBySlug, loadInstalledGames } from './installed.js';
import { hasNewerVersion } from './versions.js';
import {
  CATALOGUE_TEXTS, asText, catalogueFromReply, displayTitle, filterCatalogue, firstImage, formatPrice as priceText,
  gameAction, gameSlug, metaLine, noRowsText, rowDescription,
} from './catalogue-rules.js';
import { storeEffects, messageOf } from './effects.js';
import { addToCart, cartHas, dropOwnedFromCart, loadAccountCart } from './cart.js';
import { openGameDetail } from './game-page.js';
import { renderLibrary } from '../library/view.js';
import { enqueueDownload, resumeInterruptedDownloads } from '../downloads/queue.js';
import { launchInstalledGame } from '../downloads/view.js';
import { runScheduledUpdateCheck } from '../downloads/updates.js';

/** @import { CatalogueGame } from '../app/types.js' */

/** @type {CatalogueGame[]} */
export let catalogueGames = [];

/**
 * The price text of a record, in the user's locale.
 * @param {{ [key: string]: unknown }} record
 */
export const formatPrice = (record) => priceText(record, storeEffects.locale);

const searchField = () => /** @type {HTMLInputElement | null} */ (document.getElementById('global-game-search'));

export async function loadCatalogue() {
  const list = document.getElementById('discover-games');
  const account = storeEffects.session.currentUser;
  if (!list || !account) return;
  list.replaceChildren(emptyNote(CATALOGUE_TEXTS.loading));
  // A reply that arrives after another account signed in belongs to nobody on this page.
  const stillSignedIn = () => storeEffects.session.currentUser === account;
  try {
    const reply = await storeEffects.accountRequest('/api/discover');
    if (!stillSignedIn()) return;
    catalogueGames = catalogueFromReply(reply);
    await loadAccountCart();
    if (!stillSignedIn()) return;
    dropOwnedFromCart(catalogueGames.filter((game) => game.owned === true).map(gameSlug));
    await loadInstalledGames();
    if (!stillSignedIn()) return;
    renderCatalogue();
    renderLibrary();
    resumeInterruptedDownloads();
    runScheduledUpdateCheck();
  } catch (error) {
    if (stillSignedIn()) list.replaceChildren(emptyNote(messageOf(error) || CATALOGUE_TEXTS.loadFailed));
  }
}

export function renderCatalogue() {
  const list = document.getElementById('discover-games');
  if (!list) return;
  const shown = filterCatalogue(catalogueGames, searchField()?.value ?? '');
  if (shown.length === 0) {
    list.replaceChildren(emptyNote(noRowsText(catalogueGames)));
    return;
  }
  showRows(list, shown.map(listedRow));
}

/**
 * Puts exactly `rows` into the list, in their order. The rows shown and the new ones both follow
 * the catalogue's order, so a keystroke only takes out what no longer matches and puts back what
 * matches again; everything else stays where it is.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} rows
 */
function showRows(list, rows) {
  const wanted = new Set(rows);
  for (const child of [...list.children]) {
    if (!wanted.has(/** @type {HTMLElement} */ (child))) child.remove();
  }
  let next = list.firstElementChild;
  for (const row of rows) {
    if (row === next) next = next.nextElementSibling;
    else list.insertBefore(row, next);
  }
}

/** @type {WeakMap<CatalogueGame, HTMLElement>} */
const builtRows = new WeakMap();

// A record's row is used again while its button still shows what the rule says now: a
// keystroke then moves rows instead of building a thousand of them again.
/** @param {CatalogueGame} record */
function listedRow(record) {
  const action = actionFor(record);
  const row = builtRows.get(record);
  const button = row?.lastElementChild;
  if (row && button instanceof HTMLButtonElement && button.textContent === action.caption && button.disabled === action.disabled) {
    return row;
  }
  const built = buildCatalogueRow(record);
  builtRows.set(record, built);
  return built;
}

/**
 * The action of a record by the state of the game on this PC now.
 * @param {CatalogueGame} record
 */
function actionFor(record) {
  const slug = gameSlug(record);
  return gameAction(record, {
    installed: installedBySlug.has(slug),
    hasNewer: hasNewerVersion(record),
    inCart: slug !== '' && cartHas(slug),
  });
}

/** @type {IntersectionObserver | null} */
let nearWindow = null;
/** @type {WeakMap<Element, () => void>} */
const onceNear = new WeakMap();

// A row's image gets its address only when the row comes near the window: a thousand image
// addresses set at once hold the list up, lazy loading or not.
/**
 * @param {Element} row
 * @param {() => void} action
 */
function whenNearWindow(row, action) {
  nearWindow ??= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      nearWindow?.unobserve(entry.target);
      onceNear.get(entry.target)?.();
      onceNear.delete(entry.target);
    }
  }, { rootMargin: '600px 0px' });
  onceNear.set(row, action);
  nearWindow.observe(row);
}

/**
 * The row's art: the image while it loads, the fallback class without one or when it fails.
 * @param {HTMLElement} row
 * @param {string} source
 */
function artBlock(row, source) {
  const art = element('div', 'storefront-art');
  if (source === '') {
    art.classList.add('art-fallback');
    return art;
  }
  const image = element('img');
  image.alt = '';
  image.loading = 'lazy';
  image.referrerPolicy = 'no-referrer';
  image.addEventListener('error', () => {
    image.remove();
    art.classList.add('art-fallback');
  }, { once: true });
  whenNearWindow(row, () => { image.src = source; });
  art.append(image);
  return art;
}

/**
 * The action button of a row or the game page, by the state of the game on this PC now.
 * @param {CatalogueGame} record
 * @param {string} className
 */
export function buildGameAction(record, className) {
  const action = actionFor(record);
  const button = element('button', className, action.caption);
  button.type = 'button';
  button.disabled = action.disabled;
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    if (action.kind === 'update') enqueueDownload(record, button, true);
    else if (action.kind === 'play') launchInstalledGame(record, button);
    else if (action.kind === 'download') enqueueDownload(record, button);
    else if (action.kind === 'add') addToCart(record);
  });
  return button;
}

/**
 * One catalogue row: a plain container whose title is the link that opens the game (a click
 * anywhere outside the action button opens it too).
 * @param {CatalogueGame} record
 */
export function buildCatalogueRow(record) {
  const row = element('article', 'discover-game-card storefront-row');
  const open = element('a', 'discover-open', displayTitle(record));
  open.href = '#game-detail';
  open.addEventListener('click', (event) => event.preventDefault());
  const title = element('h2');
  title.append(open);
  const copy = element('div', 'discover-game-copy');
  copy.append(
    title,
    element('p', 'discover-game-meta', metaLine(record)),
    element('p', 'discover-game-description', rowDescription(record)),
  );
  row.append(
    artBlock(row, firstImage(record)),
    copy,
    element('div', 'storefront-review-placeholder', CATALOGUE_TEXTS.badge),
    element('div', 'storefront-price', formatPrice(record)),
    buildGameAction(record, 'primary-button discover-download-button'),
  );
  row.addEventListener('click', (event) => {
    // A disabled button swallows its click; it still never opens the page.
    if (event.target instanceof Element && event.target.closest('button')) return;
    openGameDetail(record);
  });
  return row;
}

/** Sign-out: the next account sees none of this account's catalogue. */
export function forgetCatalogue() {
  catalogueGames = [];
  document.getElementById('discover-games')?.replaceChildren(emptyNote(CATALOGUE_TEXTS.loading));
}
