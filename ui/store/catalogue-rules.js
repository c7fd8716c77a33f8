// What the store shows of a catalogue record, decided without the page: the version it installs,
// the search, the action button, the price text, the image, the texts of a row and the related
// games. Records come from the service unchecked, so every member is read through these helpers.
//
//   const games = catalogueFromReply(reply);                  // records with `version` set
//   filterCatalogue(games, ' rpg ');                          // the records that match
//   gameAction(record, { installed, inCart, hasNewer });      // {kind: 'play', caption: 'Play', …}
//   formatPrice({ price_cents: 1999, currency: 'EUR' });      // "€19.99" in the user's locale

/** @import { CatalogueGame } from '../app/types.js' */

export const CATALOGUE_TEXTS = Object.freeze({
  loading: 'Loading the published catalogue…',
  loadFailed: 'Could not load Discover.',
  empty: 'No approved games are published yet.',
  noMatch: 'No games match your search.',
  untitled: 'Untitled game',
  genre: 'Game',
  description: 'An approved ULVARA release.',
  badge: 'ULVARA VERIFIED',
  free: 'Free',
  noPrice: 'Price unavailable',
});

// A row shows the start of a very long description; the game page shows it whole.
export const ROW_DESCRIPTION_LIMIT = 280;

/**
 * A member as display text: texts as they are, finite numbers written out, anything else empty.
 * @param {unknown} value
 */
export function asText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/**
 * The texts of a list member; anything but a list gives none.
 * @param {unknown} value
 * @returns {string[]}
 */
export function textList(value) {
  return Array.isArray(value) ? value.map(asText) : [];
}

/** @param {CatalogueGame} record */
export const gameSlug = (record) => (typeof record.slug === 'string' ? record.slug : '');

/** @param {CatalogueGame} record */
export const displayTitle = (record) => asText(record.title) || CATALOGUE_TEXTS.untitled;

/**
 * The version a download installs: `build_version`, else the record's own `version`, else null.
 * @param {CatalogueGame} record
 */
export function catalogueVersion(record) {
  for (const value of [record.build_version, record.version]) {
    if (typeof value === 'string' && value !== '') return value;
  }
  return null;
}

/**
 * The records of a GET /api/discover reply, each copied with its `version`; no list, none.
 * @param {unknown} reply
 * @returns {CatalogueGame[]}
 */
export function catalogueFromReply(reply) {
  const games = /** @type {{ games?: unknown } | null} */ (reply)?.games;
  if (!Array.isArray(games)) return [];
  return games
    .filter((game) => typeof game === 'object' && game !== null && !Array.isArray(game))
    .map((game) => ({ ...game, version: catalogueVersion(game) }));
}

/** @type {WeakMap<CatalogueGame, string>} */
const haystacks = new WeakMap();

// Title, genre, both descriptions and each language, joined by spaces: a search text may run
// across two neighbouring fields. Kept per record, since a keystroke scans every record.
/** @param {CatalogueGame} record */
function haystack(record) {
  let text = haystacks.get(record);
  if (text === undefined) {
    const fields = [record.title, record.genre, record.short_description, record.description].map(asText);
    text = [...fields, ...textList(record.languages)].join(' ').toLowerCase();
    haystacks.set(record, text);
  }
  return text;
}

/**
 * The search field's value as the catalogue compares it.
 * @param {unknown} value
 */
export const searchTextOf = (value) => String(value ?? '').trim().toLowerCase();

/**
 * The records that match the search field's value, in catalogue order.
 * @param {CatalogueGame[]} games
 * @param {unknown} search
 */
export function filterCatalogue(games, search) {
  const text = searchTextOf(search);
  return text === '' ? games : games.filter((game) => haystack(game).includes(text));
}

/**
 * The list's note when no record is shown.
 * @param {CatalogueGame[]} games the whole catalogue
 */
export const noRowsText = (games) => (games.length === 0 ? CATALOGUE_TEXTS.empty : CATALOGUE_TEXTS.noMatch);

/** @typedef {'update' | 'play' | 'download' | 'in-cart' | 'add'} ActionKind */

/**
 * The action button of a row or the game page; the first rule that applies wins.
 * @param {CatalogueGame} record
 * @param {{ installed: boolean, hasNewer: boolean, inCart: boolean }} state
 * @returns {{ kind: ActionKind, caption: string, disabled: boolean }}
 */
export function gameAction(record, { installed, hasNewer, inCart }) {
  if (installed && hasNewer) return { kind: 'update', caption: 'Update', disabled: false };
  if (installed) return { kind: 'play', caption: 'Play', disabled: false };
  if (record.owned === true) return { kind: 'download', caption: 'Download', disabled: false };
  if (inCart) return { kind: 'in-cart', caption: 'In cart', disabled: true };
  return { kind: 'add', caption: 'Add to cart', disabled: false };
}

/**
 * The first screenshot, else the logo, else empty.
 * @param {CatalogueGame} record
 */
export function firstImage(record) {
  const [shot] = Array.isArray(record.screenshots) ? record.screenshots : [];
  return asText(shot) || asText(record.logo_url);
}

/**
 * Genre (or "Game"), a middle dot, the platforms upper-cased ("WINDOWS" when none are given).
 * @param {CatalogueGame} record
 */
export function metaLine(record) {
  let platforms;
  if (record.platforms === undefined || record.platforms === null) platforms = 'windows';
  else if (Array.isArray(record.platforms)) platforms = textList(record.platforms).join(', ');
  else platforms = asText(record.platforms);
  return `${asText(record.genre) || CATALOGUE_TEXTS.genre} · ${platforms.toUpperCase()}`;
}

/**
 * @param {string} text
 * @param {number} limit
 */
export const shortened = (text, limit) => (text.length > limit ? `${text.slice(0, limit - 1).trimEnd()}…` : text);

/**
 * The row's description: the short one, else the long one, else the default, shortened.
 * @param {CatalogueGame} record
 */
export function rowDescription(record) {
  const text = asText(record.short_description) || asText(record.description) || CATALOGUE_TEXTS.description;
  return shortened(text, ROW_DESCRIPTION_LIMIT);
}

/**
 * Up to four other catalogue records of the same genre, ignoring letter case, in catalogue order.
 * @param {CatalogueGame} record
 * @param {CatalogueGame[]} games
 */
export function relatedGames(record, games) {
  const genre = asText(record.genre).toLowerCase();
  if (genre === '') return [];
  const slug = gameSlug(record);
  return games.filter((game) => gameSlug(game) !== slug && asText(game.genre).toLowerCase() === genre).slice(0, 4);
}

/** @type {Map<string, Intl.NumberFormat | null>} */
const currencyFormats = new Map();

/**
 * @param {string | undefined} locale
 * @param {string} code
 */
function currencyFormat(locale, code) {
  const key = `${locale ?? ''}|${code}`;
  if (!currencyFormats.has(key)) {
    let format = null;
    try {
      format = new Intl.NumberFormat(locale, { style: 'currency', currency: code });
    } catch {
      // Not a currency code the platform accepts: shown as the amount and the code.
    }
    currencyFormats.set(key, format);
  }
  return currencyFormats.get(key) ?? null;
}

/**
 * An amount of cents in a currency ("EUR" when none), in the user's locale. A code the platform
 * does not know shows the amount followed by the code.
 * @param {number} cents
 * @param {unknown} currency
 * @param {string} [locale] the web view's default when not given
 */
export function formatAmount(cents, currency, locale) {
  const code = (asText(currency) || 'EUR').slice(0, 12);
  const format = currencyFormat(locale, code);
  if (format) return format.format(cents / 100);
  const amount = new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(cents / 100);
  return `${amount} ${code}`;
}

/**
 * The price text: "Free" for a zero price (0, "0", null, empty), the amount otherwise; a record
 * without a price shows the zero amount; a price that is no number says so.
 * @param {{ [key: string]: unknown }} record
 * @param {string} [locale]
 */
export function formatPrice(record, locale) {
  if (!('price_cents' in record)) return formatAmount(0, record.currency, locale);
  const cents = Number(record.price_cents);
  if (cents === 0) return CATALOGUE_TEXTS.free;
  if (!Number.isFinite(cents)) return CATALOGUE_TEXTS.noPrice;
  return formatAmount(cents, record.currency, locale);
}
