// The library's preferences: layout, search, filters, sort, favourites, hidden games,
// collections, custom artwork and last-played times, kept in local storage for every account on
// this PC. `libraryPrefs` is read once at load (with repair of stored values of the wrong kind)
// and written whole after every change, which publishes "library-prefs"; nothing here renders.
//
//   bindLibraryPrefs(window.localStorage);      // once at load
//   toggleLibraryList('favorites', 'star-run');
//   libraryPrefs.lastPlayed['star-run'] = Date.now(); saveLibraryPrefs();

import { feed } from '../app/feed.js';
import { installedBySlug } from '../store/installed.js';

/** @import { InstalledGame, KeyValueStorage, LibraryPrefs } from '../app/types.js' */

export const LIBRARY_PREFS_KEY = 'ulvara-library-prefs';

const LIST_FIELDS = /** @type {const} */ (['favorites', 'hidden', 'collectionNames']);
const MAP_FIELDS = /** @type {const} */ (['collectionsForGames', 'artwork', 'lastPlayed']);
const TEXT_DEFAULTS = Object.freeze({ sort: 'title', filter: 'all', collectionFilter: 'all', view: 'grid', search: '' });

export const COLLECTION_NAME_LIMIT = 40;

/** @returns {LibraryPrefs} */
export function defaultLibraryPrefs() {
  // Prototype-free throughout: a slug such as "__proto__" or "constructor" is just a key.
  return Object.assign(Object.create(null), {
    favorites: [],
    hidden: [],
    collectionNames: [],
    collectionsForGames: Object.create(null),
    artwork: Object.create(null),
    lastPlayed: Object.create(null),
    ...TEXT_DEFAULTS,
  });
}

/**
 * A stored map as a prototype-free object; anything but a JSON object gives an empty one.
 * @param {unknown} value
 * @returns {Record<string, unknown>}
 */
function mapOf(value) {
  const map = Object.create(null);
  if (value && typeof value === 'object' && !Array.isArray(value)) Object.assign(map, value);
  return map;
}

/**
 * The record a stored text gives: its fields over the defaults, lists and maps of the wrong kind
 * emptied, and text fields that are not texts back at their defaults (a number as the search
 * would break every render). A text that is not JSON, or JSON that is no object, gives the
 * defaults.
 * @param {string | null} text
 * @returns {LibraryPrefs}
 */
export function libraryPrefsFromText(text) {
  const prefs = defaultLibraryPrefs();
  let stored;
  try {
    stored = JSON.parse(text ?? '{}');
  } catch {
    return prefs;
  }
  if (!stored || typeof stored !== 'object') return prefs;
  Object.assign(prefs, stored);
  for (const field of LIST_FIELDS) if (!Array.isArray(prefs[field])) prefs[field] = [];
  for (const field of MAP_FIELDS) prefs[field] = mapOf(prefs[field]);
  for (const [field, fallback] of Object.entries(TEXT_DEFAULTS)) {
    const key = /** @type {keyof typeof TEXT_DEFAULTS} */ (field);
    if (typeof prefs[key] !== 'string') prefs[key] = fallback;
  }
  return prefs;
}

/** @type {KeyValueStorage | null} */
let storage = null;

/** @type {LibraryPrefs} */
export let libraryPrefs = defaultLibraryPrefs();

/**
 * Reads and repairs the stored record; storage that cannot be read gives the defaults.
 * @param {KeyValueStorage | null} [store]
 * @returns {LibraryPrefs}
 */
export function loadLibraryPrefs(store = storage) {
  try {
    return libraryPrefsFromText(store ? store.getItem(LIBRARY_PREFS_KEY) : null);
  } catch {
    return defaultLibraryPrefs();
  }
}

/**
 * Binds the preferences to the page's storage and loads them (once, at load).
 * @param {KeyValueStorage | null} store
 */
export function bindLibraryPrefs(store) {
  storage = store;
  libraryPrefs = loadLibraryPrefs(store);
}

// A full or unavailable storage keeps the change for this page's life only.
function writeLibraryPrefs() {
  try {
    storage?.setItem(LIBRARY_PREFS_KEY, JSON.stringify(libraryPrefs));
  } catch {
    // Ignored on purpose: the record in memory stays as changed.
  }
}

export function saveLibraryPrefs() {
  writeLibraryPrefs();
  feed.publish('library-prefs');
}

// At sign-out: the search would filter the next account's list. Nothing is redrawn, since the
// view is cleared for nobody.
export function forgetLibrarySearch() {
  libraryPrefs.search = '';
  writeLibraryPrefs();
}

/**
 * @template {keyof LibraryPrefs} Field
 * @param {Field} field
 * @param {LibraryPrefs[Field]} value
 */
export function setLibraryPref(field, value) {
  libraryPrefs[field] = value;
  saveLibraryPrefs();
}

/**
 * The list with the slug's first occurrence removed, or with the slug appended when absent.
 * @param {unknown} list
 * @param {string} slug
 */
export function toggledList(list, slug) {
  const copy = Array.isArray(list) ? [...list] : [];
  const at = copy.indexOf(slug);
  if (at >= 0) copy.splice(at, 1);
  else copy.push(slug);
  return copy;
}

/**
 * @param {'favorites' | 'hidden'} field
 * @param {string} slug
 */
export function toggleLibraryList(field, slug) {
  setLibraryPref(field, toggledList(libraryPrefs[field], slug));
}

/** @param {string} slug */
export const isFavoriteGame = (slug) => Array.isArray(libraryPrefs.favorites) && libraryPrefs.favorites.includes(slug);

/** @param {string} slug */
export const isHiddenGame = (slug) => Array.isArray(libraryPrefs.hidden) && libraryPrefs.hidden.includes(slug);

/** @returns {unknown[]} */
export const collectionNamesOf = () => (Array.isArray(libraryPrefs.collectionNames) ? libraryPrefs.collectionNames : []);

/**
 * The game's collection, "" when it has none.
 * @param {string} slug
 * @returns {unknown}
 */
export function collectionOfGame(slug) {
  const map = libraryPrefs.collectionsForGames;
  return map && Object.hasOwn(map, slug) ? map[slug] : '';
}

/**
 * Bytes of an installed game: the record's own size when it carries one, else the size the page
 * already knows from the game's library information (never asked for here: asking walks the
 * game's folders); 0 otherwise, and for a game that is not installed.
 * @param {string} slug
 * @param {(record: InstalledGame) => number | undefined} [knownSize]
 */
export function installedSizeOf(slug, knownSize) {
  const record = installedBySlug.get(slug);
  if (!record) return 0;
  const fields = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (record));
  const size = Number(fields.sizeBytes ?? fields.size ?? knownSize?.(record) ?? 0);
  return Number.isFinite(size) ? size : 0;
}

/** @type {Intl.Segmenter | null} made at first use, as the page's other ICU objects */
let graphemes = null;

/**
 * A collection's name from the prompt's answer: trimmed, then cut to its first
 * `COLLECTION_NAME_LIMIT` characters as the user counts them (an accented letter, an emoji or a
 * flag is one character), so that the limit told is the limit kept and no half of one remains.
 * @param {string} answer
 */
export function collectionName(answer) {
  const name = answer.trim();
  // Never more characters than UTF-16 units.
  if (name.length <= COLLECTION_NAME_LIMIT) return name;
  graphemes ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  let kept = '';
  let count = 0;
  for (const { segment } of graphemes.segment(name)) {
    if (count === COLLECTION_NAME_LIMIT) break;
    kept += segment;
    count += 1;
  }
  return kept;
}

/**
 * The collection list after the user answered the name prompt, with the name as kept and
 * whether it was cut; null when nothing changes (cancelled, blank, or a name already there;
 * letter case counts).
 * @param {unknown[]} names
 * @param {string | null} answer
 * @returns {{ names: unknown[], name: string, cut: boolean } | null}
 */
export function withCollection(names, answer) {
  if (answer === null) return null;
  const name = collectionName(answer);
  if (!name || names.includes(name)) return null;
  return { names: [...names, name], name, cut: name !== answer.trim() };
}

/** What the user is told when the name was cut. @param {string} name as kept */
export const collectionCutText = (name) =>
  `Collection names hold up to ${COLLECTION_NAME_LIMIT} characters, so this one was saved as “${name}”.`;

/**
 * The stored artwork map after the user answered the artwork prompt, or null when cancelled.
 * @param {Record<string, unknown>} artwork
 * @param {string} slug
 * @param {string | null} answer
 */
export function withArtwork(artwork, slug, answer) {
  if (answer === null) return null;
  const map = mapOf(artwork);
  const address = answer.trim();
  if (address) map[slug] = address;
  else delete map[slug];
  return map;
}

/**
 * Whether the filter toggle shows that filters are at work (the search and layout do not count).
 * @param {LibraryPrefs} prefs
 */
export function hasActiveFilters(prefs) {
  return (prefs.filter || 'all') !== 'all' || (prefs.collectionFilter || 'all') !== 'all' || (prefs.sort || 'title') !== 'title';
}

/** The preferences "Reset filters" sets; layout, lists and maps stay. */
export const RESET_FILTERS = Object.freeze({ search: '', filter: 'all', collectionFilter: 'all', sort: 'title' });

/** Applies "Reset filters" and saves. */
export function resetLibraryFilters() {
  Object.assign(libraryPrefs, RESET_FILTERS);
  saveLibraryPrefs();
}
