import { describe, it, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  LIBRARY_PREFS_KEY, libraryPrefsFromText, loadLibraryPrefs, bindLibraryPrefs, libraryPrefs, setLibraryPref,
  toggleLibraryList, isFavoriteGame, collectionOfGame, withCollection, withArtwork, hasActiveFilters, resetLibraryFilters,
  installedSizeOf,
} from './prefs.js';
import { installedBySlug } from '../store/installed.js';
import { memoryStorage } from '../../tests/ui/memory-storage.js';

const DEFAULTS = {
  favorites: [], hidden: [], collectionNames: [], collectionsForGames: {}, artwork: {}, lastPlayed: {},
  sort: 'title', filter: 'all', collectionFilter: 'all', view: 'grid', search: '',
};

/** A plain copy, so that prototype-free records compare with object literals. */
const plain = (value) => JSON.parse(JSON.stringify(value));

describe('loading the stored preferences', () => {
  const cases = [
    ['nothing stored', null, DEFAULTS],
    ['text that is not JSON', '{favorites: [', DEFAULTS],
    ...['null', '5', 'true', '"grid"'].map((text) => [`the JSON ${text}`, text, DEFAULTS]),
    ['favourites of the wrong kind, the rest kept', '{"favorites":"star-run","hidden":["a"],"view":"list"}',
      { ...DEFAULTS, hidden: ['a'], view: 'list' }],
    ['maps that are lists, texts, zero or false', '{"artwork":["x"],"lastPlayed":0,"collectionsForGames":"a"}', DEFAULTS],
    ['a map that is null', '{"artwork":null}', DEFAULTS],
    ['text fields that are not texts', '{"search":5,"sort":null,"filter":{},"view":true,"collectionFilter":[]}', DEFAULTS],
    ['unknown text values kept', '{"sort":"oldest","filter":"broken","view":"tiles"}', { ...DEFAULTS, sort: 'oldest', filter: 'broken', view: 'tiles' }],
    ['elements and map values kept as stored', '{"favorites":[1,null,"a"],"lastPlayed":{"a":"yesterday"}}',
      { ...DEFAULTS, favorites: [1, null, 'a'], lastPlayed: { a: 'yesterday' } }],
    ['a JSON list: its elements become fields by index', '["x"]', { 0: 'x', ...DEFAULTS }],
  ];
  for (const [name, text, expected] of cases) {
    it(name, () => assert.deepEqual(plain(libraryPrefsFromText(text)), expected));
  }

  it('keeps keys it does not know and writes them back in the table order after the fields', () => {
    const storage = memoryStorage({ [LIBRARY_PREFS_KEY]: '{"theme":"x","view":"list"}' });
    bindLibraryPrefs(storage);
    setLibraryPref('search', 'abc');
    const written = storage.values.get(LIBRARY_PREFS_KEY);
    assert.deepEqual(Object.keys(JSON.parse(written)), [...Object.keys(DEFAULTS), 'theme']);
    assert.equal(JSON.parse(written).view, 'list');
  });

  it('treats slugs such as __proto__ and constructor as plain keys', () => {
    const prefs = libraryPrefsFromText('{"collectionsForGames":{"__proto__":"Shooters"},"__proto__":{"sort":"size"}}');
    assert.equal(prefs.collectionsForGames.__proto__, 'Shooters');
    assert.equal(prefs.sort, 'title');
    bindLibraryPrefs(memoryStorage());
    assert.equal(collectionOfGame('constructor'), '');
    libraryPrefs.lastPlayed.constructor = 5;
    assert.equal(libraryPrefs.lastPlayed.constructor, 5);
  });

  it('gives the defaults when storage cannot be read, and keeps changes in memory when it cannot be written', () => {
    const broken = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('full'); }, removeItem() {} };
    assert.deepEqual(plain(loadLibraryPrefs(broken)), DEFAULTS);
    bindLibraryPrefs(broken);
    toggleLibraryList('favorites', 'a');
    assert.equal(isFavoriteGame('a'), true);
  });
});

describe('changing the preferences', () => {
  let storage;
  beforeEach(() => {
    storage = memoryStorage();
    bindLibraryPrefs(storage);
  });
  const stored = () => JSON.parse(storage.values.get(LIBRARY_PREFS_KEY));

  it('toggles a slug in a list: appended when absent, its first occurrence removed when present', () => {
    setLibraryPref('favorites', ['a', 'b', 'a']);
    toggleLibraryList('favorites', 'a');
    assert.deepEqual(stored().favorites, ['b', 'a']);
    toggleLibraryList('hidden', 'c');
    assert.deepEqual(stored().hidden, ['c']);
  });

  it('turns a stored list of the wrong kind into a list on toggling', () => {
    libraryPrefs.favorites = /** @type {any} */ ('x');
    toggleLibraryList('favorites', 'a');
    assert.deepEqual(stored().favorites, ['a']);
  });

  it('resets search, status, collection and sort, and nothing else', () => {
    Object.assign(libraryPrefs, { search: 'x', filter: 'hidden', collectionFilter: 'A', sort: 'size', view: 'list' });
    libraryPrefs.favorites = ['a'];
    libraryPrefs.artwork.a = 'https://x/a.png';
    resetLibraryFilters();
    const after = stored();
    assert.deepEqual([after.search, after.filter, after.collectionFilter, after.sort], ['', 'all', 'all', 'title']);
    assert.deepEqual([after.view, after.favorites, after.artwork], ['list', ['a'], { a: 'https://x/a.png' }]);
  });
});

describe('the answers to the prompts', () => {
  const long = 'x'.repeat(50);
  const added = (names, name, cut = false) => ({ names, name, cut });
  const collectionCases = [
    ['a cancel', ['A'], null, null],
    ['a blank answer', ['A'], '   ', null],
    ['spaces around a name', [], '  Shooters  ', added(['Shooters'], 'Shooters')],
    ['a name of exactly 40 characters', [], `  ${'x'.repeat(40)} `, added(['x'.repeat(40)], 'x'.repeat(40))],
    ['a name over 40 characters', [], long, added(['x'.repeat(40)], 'x'.repeat(40), true)],
    // The limit counts what the user reads as one character, whatever its UTF-16 length.
    ['40 emoji of two units each', [], '🎲'.repeat(40), added(['🎲'.repeat(40)], '🎲'.repeat(40))],
    ['an emoji as the 40th character', [], `${'x'.repeat(39)}🎲🎲`, added([`${'x'.repeat(39)}🎲`], `${'x'.repeat(39)}🎲`, true)],
    ['a flag (two code points of two units) as one character', [], `${'x'.repeat(37)}🇫🇮`, added([`${'x'.repeat(37)}🇫🇮`], `${'x'.repeat(37)}🇫🇮`)],
    ['41 flags', [], '🇫🇮'.repeat(41), added(['🇫🇮'.repeat(40)], '🇫🇮'.repeat(40), true)],
    ['letters with combining accents', [], 'e\u0301'.repeat(41), added(['e\u0301'.repeat(40)], 'e\u0301'.repeat(40), true)],
    ['a family of joined emoji as one character', [], `${'x'.repeat(39)}👩‍👩‍👧x`, added([`${'x'.repeat(39)}👩‍👩‍👧`], `${'x'.repeat(39)}👩‍👩‍👧`, true)],
    ['an existing name', ['Shooters'], ' Shooters', null],
    ['an existing name once cut', ['x'.repeat(40)], long, null],
    ['a name differing only in letter case', ['Shooters'], 'shooters', added(['Shooters', 'shooters'], 'shooters')],
  ];
  for (const [name, names, answer, expected] of collectionCases) {
    it(`collection: ${name}`, () => assert.deepEqual(withCollection(names, answer), expected));
  }

  it('artwork: an address is set trimmed, a blank one removes it, a cancel changes nothing', () => {
    assert.deepEqual(plain(withArtwork({}, 'a', ' https://img/a.png ')), { a: 'https://img/a.png' });
    assert.deepEqual(plain(withArtwork({ a: 'x', b: 'y' }, 'a', '  ')), { b: 'y' });
    assert.equal(withArtwork({ a: 'x' }, 'a', null), null);
  });
});

it('counts status, collection and sort as active filters, not the search or the layout', () => {
  const cases = [
    [{}, false],
    [{ search: 'abc', view: 'list' }, false],
    [{ filter: '', collectionFilter: '', sort: '' }, false],
    [{ sort: 'size' }, true],
    [{ filter: 'installed' }, true],
    [{ collectionFilter: 'Gone' }, true],
  ];
  for (const [change, expected] of cases) {
    assert.equal(hasActiveFilters({ ...libraryPrefsFromText(null), ...change }), expected, JSON.stringify(change));
  }
});

it("takes an installed game's size from its record, else from the size the page already knows", () => {
  const game = (fields) => ({ slug: 'g', name: 'G', version: '1', installDir: '/g/1', executablePath: '/g/1/g.exe', ...fields });
  const known = (size) => () => size;
  const cases = [
    ['sizeBytes of the record wins', game({ sizeBytes: 5, size: 6 }), known(7), 5],
    ['then size', game({ size: '6' }), known(7), 6],
    ['then the known size', game({}), known(7), 7],
    ['a known size of 0 is a size', game({}), known(0), 0],
    ['nothing known', game({}), known(undefined), 0],
    ['no source of known sizes', game({}), undefined, 0],
    ['a size that is no number', game({ sizeBytes: 'big' }), known(7), 0],
    ['not installed', undefined, known(7), 0],
  ];
  try {
    for (const [name, record, knownSize, expected] of cases) {
      installedBySlug.clear();
      if (record) installedBySlug.set('g', record);
      assert.equal(installedSizeOf('g', knownSize), expected, name);
    }
  } finally {
    installedBySlug.clear();
  }
});
