// A catalogue game as a row (Discover, "More like this", a public profile) and the action button
// that rows and the game page share. A button reads what the game's state on this PC is when it
// is clicked, and a redraw updates it in place, so it never acts on a state it no longer shows.
//
//   list.append(buildCatalogueRow(record));
//   refreshGameActions(list);        // after the cart, ownership or the installed games changed

import { element } from '../app/dom.js';
import { installedBySlug, playIsSettling } from './installed.js';
import { hasNewerVersion } from './versions.js';
import {
  CATALOGUE_TEXTS, asText, displayTitle, firstImage, formatPrice as priceText, gameAction, gameSlug, metaLine, rowDescription,
} from './catalogue-rules.js';
import { storeEffects } from './effects.js';
import { addToCart, cartHas } from './cart.js';
import { openGameDetail } from './selection.js';
import { enqueueDownload } from '../downloads/queue.js';
import { launchInstalledGame } from '../downloads/view.js';

/** @import { CatalogueGame } from '../app/types.js' */

/**
 * The price text of a record, in the user's locale.
 * @param {{ [key: string]: unknown }} record
 */
export const formatPrice = (record) => priceText(record, storeEffects.locale);

/**
 * The action of a record by the state of the game on this PC now.
 * @param {CatalogueGame} record
 */
export function actionFor(record) {
  const slug = gameSlug(record);
  return gameAction(record, {
    installed: installedBySlug.has(slug),
    hasNewer: hasNewerVersion(record),
    inCart: slug !== '' && cartHas(slug),
  });
}

/** @type {WeakMap<HTMLButtonElement, CatalogueGame>} */
const actionRecords = new WeakMap();

/**
 * Shows the action the rule gives now; touches the button only where it differs.
 * @param {HTMLButtonElement} button
 * @param {CatalogueGame} record
 */
function showAction(button, record) {
  const action = actionFor(record);
  // A Play that has only just appeared takes no click yet.
  const disabled = action.disabled || (action.kind === 'play' && playIsSettling(gameSlug(record)));
  if (button.textContent !== action.caption) button.textContent = action.caption;
  if (button.disabled !== disabled) button.disabled = disabled;
}

/**
 * Every action button under `root` shows the action of its game now.
 * @param {ParentNode} root
 */
export function refreshGameActions(root) {
  for (const button of root.querySelectorAll('button[data-game-action]')) {
    const record = actionRecords.get(/** @type {HTMLButtonElement} */ (button));
    if (record) showAction(/** @type {HTMLButtonElement} */ (button), record);
  }
}

/**
 * The action button of a row or the game page.
 * @param {CatalogueGame} record
 * @param {string} className
 */
export function buildGameAction(record, className) {
  const button = element('button', className);
  button.type = 'button';
  button.dataset.gameAction = '';
  actionRecords.set(button, record);
  showAction(button, record);
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    const action = actionFor(record);
    if (action.kind === 'update') enqueueDownload(record, button, true);
    else if (action.kind === 'play') launchInstalledGame(record, button);
    else if (action.kind === 'download') enqueueDownload(record, button);
    else if (action.kind === 'add') addToCart(record);
  });
  return button;
}

/** @type {IntersectionObserver | null} */
let nearWindow = null;
/** @type {WeakMap<Element, () => void>} */
const onceNear = new WeakMap();

// A row's image gets its address only when it comes near the window: a thousand image
// addresses set at once hold the list up, lazy loading or not. The image is watched rather than
// its row: in a row laid out only when near (content-visibility), watching it costs next to
// nothing at every frame while the row is far.
/**
 * @param {Element} target
 * @param {() => void} action
 */
function whenNearWindow(target, action) {
  nearWindow ??= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      nearWindow?.unobserve(entry.target);
      onceNear.get(entry.target)?.();
      onceNear.delete(entry.target);
    }
  }, { rootMargin: '600px 0px' });
  onceNear.set(target, action);
  nearWindow.observe(target);
}

/**
 * The row's art: the image while it loads, the fallback class without one or when it fails.
 * @param {string} source
 */
function artBlock(source) {
  const art = element('div', 'storefront-art');
  if (source === '') {
    art.classList.add('art-fallback');
    return art;
  }
  const image = element('img');
  image.alt = '';
  image.loading = 'lazy';
  image.decoding = 'async';
  image.referrerPolicy = 'no-referrer';
  image.addEventListener('error', () => {
    image.remove();
    art.classList.add('art-fallback');
  }, { once: true });
  whenNearWindow(image, () => { image.src = source; });
  art.append(image);
  return art;
}

/**
 * One catalogue row: a plain container whose title is the link that opens the game (a click
 * anywhere outside the action button opens it too).
 * @param {CatalogueGame} record
 */
export function buildCatalogueRow(record) {
  const row = element('article', 'discover-game-card storefront-row');
  row.dataset.slug = gameSlug(record);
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
    artBlock(firstImage(record)),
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
