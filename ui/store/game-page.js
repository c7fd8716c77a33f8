// The game page: one catalogue game in full, with its gallery, description, price, the same
// action button as its row, system requirements, languages and up to four related games.
//
//   openGameDetail(record);      // select it, render it, show the page
//   renderGameDetail(selectedGame);

import { element } from '../app/dom.js';
import { showView } from '../app/frame.js';
import { asText, displayTitle, firstImage, relatedGames, textList } from './catalogue-rules.js';
import { buildCatalogueRow, buildGameAction, catalogueGames, formatPrice } from './catalogue.js';

/** @import { CatalogueGame } from '../app/types.js' */

/** @type {CatalogueGame | null} */
export let selectedGame = null;

const REQUIREMENTS = Object.freeze([
  ['Operating system', 'os'], ['Processor', 'processor'], ['Memory', 'memory'], ['Graphics', 'graphics'], ['Storage', 'storage'],
]);
const NOT_SPECIFIED = 'Not specified';

/** @param {CatalogueGame} record */
export function openGameDetail(record) {
  selectedGame = record;
  renderGameDetail(record);
  showView('game-detail');
}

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

/**
 * Rebuilds the page for the record (which need not be `selectedGame`).
 * @param {CatalogueGame | null} record
 */
export function renderGameDetail(record) {
  const content = document.getElementById('game-detail-content');
  if (!content || !record) return;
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

/** Sign-out: the next account never sees this account's game page. */
export function forgetSelectedGame() {
  selectedGame = null;
  document.getElementById('game-detail-content')?.replaceChildren();
}
