// The game page: one catalogue game in full, with its gallery, description, price, the same
// action button as its row, system requirements, languages and up to four related games. It is
// built again when another game is selected or the catalogue changed; a change of the cart or
// the installed games updates its buttons in place.
//
//   followGamePage();            // once at load; openGameDetail (selection.js) shows a game

import { feed } from '../app/feed.js';
import { element } from '../app/dom.js';
import { asText, displayTitle, firstImage, relatedGames, textList } from './catalogue-rules.js';
import { catalogueGames } from './catalogue-state.js';
import { buildCatalogueRow, buildGameAction, formatPrice, refreshGameActions } from './rows.js';
import { selectedGame } from './selection.js';

/** @import { CatalogueGame } from '../app/types.js' */

const REQUIREMENTS = Object.freeze([
  ['Operating system', 'os'], ['Processor', 'processor'], ['Memory', 'memory'], ['Graphics', 'graphics'], ['Storage', 'storage'],
]);
const NOT_SPECIFIED = 'Not specified';

/**
 * An image that takes itself away when it cannot be shown.
 * @param {string} source
 * @param {string} alt
 */
function removableImage(source, alt) {
  const image = element('img');
  image.alt = alt;
  image.addEventListener('error', () => image.remove(), { once: true });
  image.src = source;
  return image;
}

/** @param {CatalogueGame} record */
function hero(record) {
  const block = element('div', 'game-detail-hero');
  const image = firstImage(record);
  if (image !== '') block.append(removableImage(image, ''));
  const heading = element('div', 'game-detail-heading');
  heading.append(
    element('span', 'index', `${asText(record.genre) || 'GAME'} / ULVARA STORE`),
    element('h1', '', displayTitle(record)),
    element('p', '', asText(record.short_description)),
  );
  block.append(heading);
  return block;
}

/** @param {CatalogueGame} record */
function mainColumn(record) {
  const column = element('div', 'game-detail-main');
  const shots = textList(record.screenshots).filter((shot) => shot !== '');
  if (shots.length > 0) {
    const gallery = element('div', 'game-screenshot-gallery');
    for (const shot of shots) {
      const image = removableImage(shot, `${displayTitle(record)} screenshot`);
      image.loading = 'lazy';
      gallery.append(image);
    }
    column.append(gallery);
  }
  const description = asText(record.description) || asText(record.short_description) || 'No description provided yet.';
  column.append(element('h2', '', 'About this game'), element('p', 'game-long-description', description));
  return column;
}

/** @param {CatalogueGame} record */
function sidebar(record) {
  const aside = element('aside', 'game-detail-sidebar');
  const specs = element('section', 'game-specs');
  specs.append(element('h2', '', 'System requirements'));
  const given = record.requirements;
  const requirements = /** @type {Record<string, unknown>} */ (typeof given === 'object' && given !== null ? given : {});
  for (const [label, key] of REQUIREMENTS) {
    const row = element('div', 'game-spec-row');
    row.append(element('span', '', label), element('b', '', asText(requirements[key]) || NOT_SPECIFIED));
    specs.append(row);
  }
  const languages = textList(record.languages).filter((language) => language !== '');
  aside.append(
    element('strong', 'game-detail-price', formatPrice(record)),
    buildGameAction(record, 'primary-button game-detail-action'),
    specs,
    element('p', 'game-detail-languages', `Languages: ${languages.length > 0 ? languages.join(', ') : NOT_SPECIFIED}`),
  );
  return aside;
}

/** @type {{ record: CatalogueGame, catalogue: CatalogueGame[] } | null} */
let shown = null;

// The selected game as the page shows it now: built again only for another game or catalogue.
function renderGameDetail() {
  const content = document.getElementById('game-detail-content');
  const record = selectedGame;
  if (!content || !record) return;
  if (shown?.record === record && shown.catalogue === catalogueGames) {
    refreshGameActions(content);
    return;
  }
  shown = { record, catalogue: catalogueGames };
  const columns = element('div', 'game-detail-columns');
  columns.append(mainColumn(record), sidebar(record));
  content.replaceChildren(hero(record), columns);
  const related = relatedGames(record, catalogueGames);
  if (related.length > 0) {
    const section = element('section', 'game-detail-related');
    const list = element('div', 'discover-games storefront-list');
    list.append(...related.map(buildCatalogueRow));
    section.append(element('h2', '', 'More like this'), list);
    content.append(section);
  }
}

export function followGamePage() {
  feed.follow(['selected-game', 'catalogue', 'cart', 'installed'], renderGameDetail);
  // Sign-out: the next account never sees this account's game page.
  feed.on('signed-out', () => {
    shown = null;
    document.getElementById('game-detail-content')?.replaceChildren();
  });
}
